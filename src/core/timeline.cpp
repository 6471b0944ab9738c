/*
 * Keeps the table of timelines and performs their moments. TimeLine_Load fills the table from the
 * data file, TimeLine_Prepare then prepares the events it read, and TimeLine_PerformMoment runs a
 * single moment; TimeLine_Add and AddMoment extend the same table at run time. A timeline is known
 * by its index in the table. Its moments lie in two parallel arrays, steps and slots, and a slot
 * is either an event the timeline owns or a tagged script index, so the tag has to be tested
 * before a slot is deleted or run.
 */
#include "core/timeline.h"

#include <cstdio>
#include <cstring>

#include "core/game_file.h"
#include "core/runner_state.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "objects/events.h"
#include "script/script.h"
#include "script/scripts.h"
#include "script/value.h"

namespace {

// The two parallel arrays of the table, always of equal length.
CTimeLine** g_table = nullptr;
char** g_names = nullptr;
// Counts the slots, not the timelines: a slot may be null, for an entry with offset 0 in the file
// or after TimeLine_Delete.
int32_t g_length = 0;

// Names read from the file point into it; only names of the memory manager
// are freed.
void FreeName(char* name) {
    if (name && MemoryManager::IsAllocated(name)) ZV_FREE(name);
}

// New slots start out null. On failure g_length still covers only what both arrays hold: growing
// from 3 to 4, if the names cannot be resized, g_table has room for 4 but the length stays 3 and
// the table remains usable.
bool SetLength(int32_t n) {
    if (n == g_length) return true;
    // A shorter table (a second chunk with fewer entries) drops the entries
    // past its end: free them, or they would be lost.
    for (int32_t i = n > 0 ? n : 0; i < g_length; ++i) {
        delete g_table[i];
        FreeName(g_names[i]);
        g_table[i] = nullptr;
        g_names[i] = nullptr;
    }
    // At least one element is asked for, so an empty table does not request zero bytes, where a
    // null result would look like a failure.
    void* table = ZV_REALLOC(g_table, static_cast<uint64_t>(n > 0 ? n : 1) * sizeof(CTimeLine*));
    if (!table) return false;
    g_table = static_cast<CTimeLine**>(table);
    if (n < g_length) g_length = n;  // the two arrays never claim more than the shorter holds
    void* names = ZV_REALLOC(g_names, static_cast<uint64_t>(n > 0 ? n : 1) * sizeof(char*));
    if (!names) return false;
    g_names = static_cast<char**>(names);
    for (int32_t i = g_length; i < n; ++i) {
        g_table[i] = nullptr;
        g_names[i] = nullptr;
    }
    g_length = n;
    return true;
}

void FreeTable() {
    for (int32_t i = 0; i < g_length; ++i) {
        delete g_table[i];
        FreeName(g_names[i]);
    }
    ZV_FREE(g_table);
    ZV_FREE(g_names);
    g_table = nullptr;
    g_names = nullptr;
    g_length = 0;
}

CTimeLine* NewTimeLine() {
    CTimeLine* t = new CTimeLine();
    if (t) {
        t->Clear();
        t->m_self = t;
    }
    return t;
}

}  // namespace

// ------------------------------------------------------------- the record

CTimeLine::CTimeLine() : m_self(nullptr), m_slots(nullptr), m_steps(nullptr), m_count(0), m_capacity(0) {}

CTimeLine::~CTimeLine() {
    Clear();
    ZV_FREE(m_slots);
    m_slots = nullptr;
}

// Because this operator is noexcept, a null block makes the new expression yield null without
// running the constructor; NewTimeLine relies on that for its test.
void* CTimeLine::operator new(size_t size) noexcept { return ZV_ALLOC(size, true); }
void CTimeLine::operator delete(void* block) { ZV_FREE(block); }

// Only grows, and leaves m_count to the caller. Each pointer is stored as soon as it is resized,
// since the old block may have moved; if the second resize fails, m_capacity keeps the old value,
// which both arrays still satisfy.
bool CTimeLine::Resize(int32_t n) {
    if (n > m_capacity) {
        void* slots = ZV_REALLOC(m_slots, static_cast<uint64_t>(n) * sizeof(TimeLineSlot));
        if (!slots) return false;
        m_slots = static_cast<TimeLineSlot*>(slots);
        void* steps = ZV_REALLOC(m_steps, static_cast<uint64_t>(n) * sizeof(int32_t));
        if (!steps) return false;
        m_steps = static_cast<int32_t*>(steps);
        m_capacity = n;
    }
    return true;
}

void CTimeLine::Clear() {
    for (int32_t i = 0; i < m_count; ++i) {
        // Tagged script slots are not pointers and are never freed.
        if (!TimeLine_SlotIsScript(m_slots[i])) delete reinterpret_cast<CEvent*>(m_slots[i]);
        m_slots[i] = 0;
    }
    ZV_FREE(m_slots);
    ZV_FREE(m_steps);
    m_slots = nullptr;
    m_steps = nullptr;
    m_count = 0;
    m_capacity = 0;
}

// The count stands at byte 4 of the record, followed by 8-byte pairs of a step and the file offset
// of its event. Three moments thus need 8 + 24 = 32 bytes, and the last pair starts at byte 24.
// The steps are kept in file order without sorting, though the position searches and AddMoment
// count on ascending steps. After a failure the moments read so far stay until the next Clear.
bool CTimeLine::LoadMoments(const uint8_t* record) {
    Clear();
    if (!GameFile_Data || record < GameFile_Data) return false;
    const uint64_t at = static_cast<uint64_t>(record - GameFile_Data);
    if (!GameFile_InFile(at, 8)) return false;
    const uint32_t n = GameFile_U32(record + 4);
    // The product is taken in 64 bits: in 32 bits a count of 0x20000000 times 8 would wrap to 0
    // and pass the check.
    if (!GameFile_InFile(at + 8, static_cast<uint64_t>(n) * 8)) return false;
    if (n == 0) return true;
    if (n > 0x7fffffffu || !Resize(static_cast<int32_t>(n))) return false;
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t* pair = record + 8 + 8 * k;
        const uint32_t eventAt = GameFile_U32(pair + 4);
        CEvent* event = new CEvent();
        if (!event) return false;
        CEvent_Init(event);
        m_steps[k] = GameFile_I32(pair);
        m_slots[k] = reinterpret_cast<TimeLineSlot>(event);
        // Counted before the event is loaded, so that Clear also deletes an event whose load
        // fails.
        m_count = static_cast<int32_t>(k + 1);
        if (!GameFile_InFile(eventAt, 8) || !CEvent_Load(event, GameFile_Data + eventAt)) return false;
    }
    return true;
}

TimeLineSlot CTimeLine::MomentEvent(int32_t i) const { return i >= 0 && i < m_count ? m_slots[i] : 0; }

// A moment may really stand at step 0, so the result alone does not tell whether the index was in
// range.
int32_t CTimeLine::MomentTime(int32_t i) const { return i >= 0 && i < m_count ? m_steps[i] : 0; }

int32_t CTimeLine::FindMoment(int32_t step) const {
    for (int32_t i = 0; i < m_count; ++i)
        if (m_steps[i] == step) return i;
    return -1;
}

// With steps 0, 10 and 30, position 5 or 10 gives 1, and position 31 gives 3, the moment count,
// meaning that none is left. An empty timeline gives 0, which is its count as well.
int32_t CTimeLine::FirstMomentAtOrAfter(double position) const {
    if (m_count == 0) return 0;
    if (position > m_steps[m_count - 1]) return m_count;
    for (int32_t i = 0; i < m_count; ++i)
        if (position <= m_steps[i]) return i;
    return m_count;
}

// With steps 0, 10 and 30, position 15 gives 1 and position 30 gives 2; a position before the
// first step gives -1.
int32_t CTimeLine::LastMomentAtOrBefore(double position) const {
    if (m_count == 0 || position < m_steps[0]) return -1;
    for (int32_t i = m_count - 1; i >= 0; --i)
        if (position >= m_steps[i]) return i;
    return -1;
}

// Inserts in step order and leaves a step that already has a moment unchanged. Adding 20 to steps
// 0, 10 and 30 walks back from 30 to 10, so the place is 2 and the result is 0, 10, 20, 30. A step
// before the first goes to place 0.
void CTimeLine::AddMoment(int32_t step, int32_t codeIndex) {
    int32_t place = 0;
    if (m_count > 0 && step >= m_steps[0]) {
        int32_t last = m_count - 1;
        while (last > 0 && m_steps[last] > step) --last;
        if (m_steps[last] == step) return;
        place = last + 1;
    }
    if (!Resize(m_count + 1)) return;
    // The source and target ranges overlap, which memmove allows. Both arrays must shift alike, or
    // steps and slots would no longer match.
    memmove(&m_steps[place + 1], &m_steps[place], static_cast<size_t>(m_count - place) * sizeof(int32_t));
    memmove(&m_slots[place + 1], &m_slots[place], static_cast<size_t>(m_count - place) * sizeof(TimeLineSlot));
    m_steps[place] = step;
    m_slots[place] = TimeLine_ScriptSlot(codeIndex);
    ++m_count;
}

void CTimeLine::SetMomentCode(int32_t step, int32_t codeIndex) {
    const int32_t i = FindMoment(step);
    if (i < 0) return;
    // A moment read from the file gives up its event for the script.
    if (!TimeLine_SlotIsScript(m_slots[i])) delete reinterpret_cast<CEvent*>(m_slots[i]);
    m_slots[i] = TimeLine_ScriptSlot(codeIndex);
}

// Stops at the first step not below the given one, or stays on the last moment when there is none.
// With steps 0, 10 and 30, both 20 and 40 end on 30, and the comparison after the loop then
// rejects them.
void CTimeLine::DeleteMoment(int32_t step) {
    if (m_count == 0) return;
    int32_t b = m_count - 1;
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_steps[i] >= step) {
            b = i;
            break;
        }
    }
    if (m_steps[b] != step) return;
    if (!TimeLine_SlotIsScript(m_slots[b])) delete reinterpret_cast<CEvent*>(m_slots[b]);
    memmove(&m_steps[b], &m_steps[b + 1], static_cast<size_t>(m_count - b - 1) * sizeof(int32_t));
    memmove(&m_slots[b], &m_slots[b + 1], static_cast<size_t>(m_count - b - 1) * sizeof(TimeLineSlot));
    // The last slot still holds its old value but now lies outside the count, so Clear will not
    // delete that event twice.
    --m_count;
}

// -------------------------------------------------------------- the table

void TimeLine_Init() { FreeTable(); }

void TimeLine_FreeAll() { FreeTable(); }

// The chunk holds a count and then one 4-byte offset per timeline, counted from base; two entries
// need 12 bytes. Offset 0 leaves a null slot, so later timelines keep their index. When an entry
// fails, the ones before it stay loaded.
bool TimeLine_Load(uint8_t* body, uint32_t length, uint8_t* base) {
    if (length < 4) {
        MainConsole->Output("TMLN: the chunk is too short for its count\n");
        return false;
    }
    const uint32_t n = GameFile_U32(body);
    // The subtraction cannot wrap, because lengths below 4 have already been turned away.
    if (static_cast<uint64_t>(n) * 4 > length - 4 || n > 0x7fffffffu) {
        MainConsole->Output("TMLN: the chunk is too short for its %u entries\n", n);
        return false;
    }
    if (!SetLength(static_cast<int32_t>(n))) return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t offset = GameFile_U32(body + 4 + 4 * i);
        CTimeLine* timeline = nullptr;
        const char* name = nullptr;
        if (offset != 0) {
            if (!GameFile_InFile(offset, 8) || !GameFile_String(GameFile_U32(base + offset), &name)) {
                MainConsole->Output("TMLN: timeline %u lies outside the file\n", i);
                return false;
            }
            timeline = NewTimeLine();
            if (!timeline) return false;
            if (!timeline->LoadMoments(base + offset)) {
                MainConsole->Output("TMLN: a moment of timeline %u lies outside the file\n", i);
                // This timeline is not in the table yet, so nothing else would free it.
                delete timeline;
                return false;
            }
        }
        FreeName(g_names[i]);
        // A slot loaded twice does not keep the old timeline alive.
        delete g_table[i];
        g_table[i] = timeline;
        g_names[i] = const_cast<char*>(name);
    }
    return true;
}

// The event globals are set for each moment before its event is prepared. Script slots hold no
// event and are passed over. The first failure ends the whole pass.
bool TimeLine_Prepare() {
    for (int32_t i = 0; i < g_length; ++i) {
        CTimeLine* t = g_table[i];
        if (!t) continue;
        Event_CurrentObject = i;
        Event_CurrentType = EVENT_TIMELINE_MOMENT;
        for (int32_t k = 0; k < t->MomentCount(); ++k) {
            Event_CurrentNumber = t->MomentTime(k);
            const TimeLineSlot slot = t->MomentEvent(k);
            if (!TimeLine_SlotIsScript(slot) && !CEvent_Prepare(reinterpret_cast<CEvent*>(slot))) return false;
        }
    }
    return true;
}

int TimeLine_Number() { return g_length; }

int TimeLine_CountUsed() {
    int n = 0;
    for (int32_t i = 0; i < g_length; ++i)
        if (g_table[i]) ++n;
    return n;
}

bool TimeLine_Exists(int index) { return index >= 0 && index < g_length && g_table[index] != nullptr; }

const char* TimeLine_GetName(int32_t index) {
    if (!TimeLine_Exists(index) || !g_names[index]) return "<undefined>";
    return g_names[index];
}

// The script runtime asks for a timeline's name under this name.
const char* TimeLine_Name(int32_t index) { return TimeLine_GetName(index); }

int TimeLine_Find(const char* name) {
    if (!name) return -1;
    for (int32_t i = 0; i < g_length; ++i)
        if (g_table[i] && g_names[i] && strcmp(g_names[i], name) == 0) return i;
    return -1;
}

CTimeLine* TimeLine_Data(int index) { return index >= 0 && index < g_length ? g_table[index] : nullptr; }

// Everything is allocated before the table grows, so on failure no entry is added. With 7 slots
// the new timeline gets index 7 and the name "__newtimeline7". Null slots are not reused.
int TimeLine_Add() {
    const int32_t n = g_length;
    char text[40];
    snprintf(text, sizeof text, "__newtimeline%d", n);
    const size_t size = strlen(text) + 1;
    char* name = static_cast<char*>(ZV_ALLOC(size, false));
    CTimeLine* timeline = NewTimeLine();
    if (!name || !timeline || !SetLength(n + 1)) {
        ZV_FREE(name);
        delete timeline;
        return -1;
    }
    memcpy(name, text, size);
    g_table[n] = timeline;
    g_names[n] = name;
    return n;
}

// Later timelines move down, so their indices change, while the table keeps its length. Deleting
// index 1 of 4 moves 2 to 1 and 3 to 2 and leaves slot 3 null.
bool TimeLine_Delete(int index) {
    if (!TimeLine_Exists(index)) return false;
    delete g_table[index];
    FreeName(g_names[index]);
    for (int32_t i = index; i + 1 < g_length; ++i) {
        g_table[i] = g_table[i + 1];
        g_names[i] = g_names[i + 1];
    }
    // After the shift the last timeline stands in two slots; without this it would be deleted
    // twice later.
    g_table[g_length - 1] = nullptr;
    g_names[g_length - 1] = nullptr;
    return true;
}

void TimeLine_PerformMoment(CInstance* self, CInstance* other, int timelineIndex, int momentIndex) {
    if (New_Room != ROOM_REQUEST_NONE) return;
    CTimeLine* t = TimeLine_Data(timelineIndex);
    if (!t) return;
    const TimeLineSlot slot = t->MomentEvent(momentIndex);
    if (slot == 0) return;
    // A moment may be performed while another event is running, so that event must find its own
    // values again afterwards.
    const int32_t savedObject = Event_CurrentObject;
    const int32_t savedType = Event_CurrentType;
    const int32_t savedNumber = Event_CurrentNumber;
    Event_CurrentObject = timelineIndex;
    Event_CurrentType = EVENT_TIMELINE_MOMENT;
    Event_CurrentNumber = t->MomentTime(momentIndex);
    if (TimeLine_SlotIsScript(slot)) {
        RValue result;
        RValue_SetUndefined(&result);
        // The shift undoes the tag: script 5 is stored as 11, and 11 >> 1 is 5.
        Script_Perform(static_cast<int32_t>(slot >> 1), self, other, 0, &result, nullptr);
        if (RValue_KindNeedsRelease(result.kind)) RValue_Free(&result);
    } else {
        CEvent_Run(reinterpret_cast<CEvent*>(slot), self, other);
    }
    Event_CurrentObject = savedObject;
    Event_CurrentType = savedType;
    Event_CurrentNumber = savedNumber;
}

// The event model: the event record that object classes and timelines own,
// performing one event of an object on a self and an other instance, the
// filters in front of it (a given object, the instance's own object, every
// instance of the room), the direct forms that compiled code calls, and the
// texts that name events in messages. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "script/script.h"

class CCode;
class CInstance;
class CObject;

// Event kinds (the first half of an event-map key).
constexpr int32_t EVENT_CREATE = 0;
constexpr int32_t EVENT_DESTROY = 1;
constexpr int32_t EVENT_ALARM = 2;
constexpr int32_t EVENT_STEP = 3;
constexpr int32_t EVENT_COLLISION = 4;
constexpr int32_t EVENT_KEYBOARD = 5;
constexpr int32_t EVENT_MOUSE = 6;
constexpr int32_t EVENT_OTHER = 7;
constexpr int32_t EVENT_DRAW = 8;
constexpr int32_t EVENT_KEYPRESS = 9;
constexpr int32_t EVENT_KEYRELEASE = 10;
constexpr int32_t EVENT_CLEANUP = 12;
constexpr int32_t EVENT_PRECREATE = 14;
// The current event kind while a timeline moment runs.
constexpr int32_t EVENT_TIMELINE_MOMENT = 100000;

// Other-event numbers used by the core and the objects.
constexpr int32_t EVENT_OTHER_END_OF_PATH = 8;
constexpr int32_t EVENT_OTHER_USER0 = 10;

// At most this many performed events nest; the next one is refused.
constexpr int32_t EVENT_MAX_DEPTH = 32;

// One event of an object (or one moment of a timeline): its code and the
// index of the object that defines it. Objects that inherit the event share
// the defining object's record; the defining object owns it and its code.
// Checks the event's bytecode once it is linked; false (reason printed) when it cannot run.
class CEvent;
bool CEvent_Prepare(CEvent* event);

class CEvent {
public:
    CEvent();
    // Deletes the code object.
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // Records come from the memory manager; null without memory.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    CCode* m_code;    // null when the event has no code
    int32_t m_owner;  // the defining object (a timeline: its index)
};

// Sets the code object to null.
void CEvent_Init(CEvent* event);
// Reads the event's code from an action list of the loaded file ({u32 action
// count, u32 file offset of the first action}): the code index is the i32
// at byte 32 of the first action. The code object is made only when the game
// carries code (compiled, or a "CODE" chunk). False, with the event left
// without code, when the list or its first action lies outside the file.
bool CEvent_Load(CEvent* event, const uint8_t* actionList);
// Runs the event's code on self and other with a discarded result; the
// actions' relative flag is cleared for the run and restored afterwards.
void CEvent_Run(CEvent* event, CInstance* self, CInstance* other);

// The number of performs in progress. The event being performed (owner
// object, kind, number) is declared in script/script.h, whose reports name it.
extern int32_t Event_Depth;

// Performs event (kind, number) of the object on self: nothing when the
// object or the event does not exist; past the nesting limit a fatal runtime
// error ("PerformEvent recursion depth failure - ...") and nothing is run.
void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t kind, int32_t number);
// The room-change filter, then PerformEvent with the given object.
void Perform_Event_Object(CInstance* self, CInstance* other, int32_t objectIndex, int32_t kind, int32_t number);
// The room-change filter, then PerformEvent with the instance's own object;
// nothing for a null instance.
void Perform_Event_Instance(CInstance* instance, CInstance* other, int32_t kind, int32_t number);
// Perform_Event_Instance (self and other the instance) for a walk that
// already holds the instance's object: the object is not looked up again
// while it is still the instance's own.
void Perform_Event_OwnObject(CInstance* instance, CObject* object, int32_t kind, int32_t number);
// The event a pass found for the object it walks, kept for the object's next
// instances while no event map changes (Object_EventsChanged).
struct EventFound {
    const CObject* object = nullptr;
    CEvent* event = nullptr;
    uint32_t changes = 0;
};
// Perform_Event_OwnObject with the object's event looked up once per object
// of the walk, not once per instance.
void Perform_Event_OwnObjectFound(CInstance* instance, CObject* object, int32_t kind, int32_t number,
                                  EventFound* found);
// The event on every active instance of the current room (self and other the
// instance); nothing while a room change is pending.
void Perform_Event_All(int32_t kind, int32_t number);

// Direct forms of the event builtins for compiled code.
void Event_InheritedFromCompiled(CInstance* self, CInstance* other);
void Event_PerformFromCompiled(CInstance* self, CInstance* other, int32_t kind, int32_t number);
void Event_UserFromCompiled(CInstance* self, CInstance* other, int32_t n);
void Event_PerformObjectFromCompiled(CInstance* self, CInstance* other, int32_t objectIndex, int32_t kind,
                                     int32_t number);
// The event builtins ("event_inherited", "event_perform", "event_user",
// "event_perform_object"), registered with the miscellaneous group. They set
// no result.
void F_EventInherited(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_EventPerform(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_EventUser(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_EventPerformObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Texts naming events. Each result lives in a shared buffer (descriptions
// 512 bytes, key names 64) and is valid until the next call.
// Event_Description is declared in objects/objects.h.
const char* Event_KeyName(int32_t key);
// Names from the fixed tables; "<unknown>" for an index the table does not name.
const char* Event_MouseName(int32_t number);
const char* Event_OtherName(int32_t number);
const char* Event_AsyncName(int32_t number);

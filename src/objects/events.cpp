/*
 * Finds an object's event by kind and number and runs its code on a self and an other instance.
 * The entry points for builtins, compiled code and instance walks test for a pending room change,
 * then reach PerformFound through PerformEvent or a kept lookup. PerformFound refuses too deep
 * nesting, sets the current-event globals through PerformScope and calls CEvent_Run. Those globals
 * name the defining object, and inheriting starts from them. CEvent_Load makes the code that these
 * runs execute, and the last part turns kinds and numbers into texts.
 */
#include "objects/events.h"

#include <cstdio>
#include <new>

#include "foundation/memory_manager.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "runtime/runtime.h"
#include "script/builtin_variables.h"
#include "script/code.h"
#include "script/coercion.h"
#include "script/runtime_error.h"
#include "script/script.h"

// Event_CurrentObject, Event_CurrentType, Event_CurrentNumber and
// Event_CurrentAction live with the interpreter, which reads them.
int32_t Event_Depth = 0;

namespace {

const char kRecursionMessage[] =
    "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting";

// Restores the current event and the nesting depth on every way out of a
// perform, also when compiled code unwinds through it.
class PerformScope {
public:
    // The outer event is saved in the initialisers, before the body overwrites the globals, so
    // nested performs restore one another like a stack.
    PerformScope(int32_t owner, int32_t kind, int32_t number)
        : m_object(Event_CurrentObject), m_type(Event_CurrentType), m_number(Event_CurrentNumber) {
        ++Event_Depth;
        Event_CurrentObject = owner;
        Event_CurrentType = kind;
        Event_CurrentNumber = number;
    }
    ~PerformScope() {
        Event_CurrentObject = m_object;
        Event_CurrentType = m_type;
        Event_CurrentNumber = m_number;
        --Event_Depth;
    }
    // A copy would lower Event_Depth a second time on destruction, so copying is ruled out.
    PerformScope(const PerformScope&) = delete;
    PerformScope& operator=(const PerformScope&) = delete;

private:
    int32_t m_object;
    int32_t m_type;
    int32_t m_number;
};

// While a room change is pending only persistent instances, or any instance
// of a persistent room, run events, and only the kinds that make sense
// between rooms.
bool PendingRoomAllows(CInstance* self, int32_t kind) {
    // A null self can still pass here, but only through the persistence of the current room.
    const bool persistent = (self && (self->i_flags & INSTANCE_PERSISTENT)) || Objects_Host.Room_CurrentIsPersistent();
    if (!persistent) return false;
    // Step, draw, collision, keyboard and mouse events are therefore held back between rooms even
    // for a persistent instance.
    return kind == EVENT_CREATE || kind == EVENT_DESTROY || kind == EVENT_ALARM || kind == EVENT_OTHER ||
           kind == EVENT_PRECREATE;
}

// The room-change filter in front of the object and instance performs.
bool FilterAllows(CInstance* self, int32_t kind) {
    // Clean-up is decided before the room test, so a pending room change never holds it back; only
    // a reported error does.
    if (kind == EVENT_CLEANUP) return !Error_Occurred;
    if (New_Room == ROOM_REQUEST_NONE) return true;
    return PendingRoomAllows(self, kind);
}

// ---------------------------------------------------------------- name tables

const char* const kMouseNames[62] = {
    "Left Button", "Right Button", "Middle Button", "No Button", "Left Pressed", "Right Pressed",
    "Middle Pressed", "Left Released", "Right Released", "Middle Released", "Mouse Enter", "Mouse Leave",
    nullptr, nullptr, nullptr, nullptr,
    "Joystick 1 Left", "Joystick 1 Right", "Joystick 1 Up", "Joystick 1 Down", nullptr,
    "Joystick 1 Button 1", "Joystick 1 Button 2", "Joystick 1 Button 3", "Joystick 1 Button 4",
    "Joystick 1 Button 5", "Joystick 1 Button 6", "Joystick 1 Button 7", "Joystick 1 Button 8",
    nullptr, nullptr,
    "Joystick 2 Left", "Joystick 2 Right", "Joystick 2 Up", "Joystick 2 Down", nullptr,
    "Joystick 2 Button 1", "Joystick 2 Button 2", "Joystick 2 Button 3", "Joystick 2 Button 4",
    "Joystick 2 Button 5", "Joystick 2 Button 6", "Joystick 2 Button 7", "Joystick 2 Button 8",
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "Glob Left Button", "Glob Right Button", "Glob Middle Button", "Glob Left Pressed", "Glob Right Pressed",
    "Glob Middle Pressed", "Glob Left Released", "Glob Right Released", "Glob Middle Released", nullptr,
    "Mouse Wheel Up", "Mouse Wheel Down",
};

// The index is the event number itself: 10 to 25 are the user events, 40 to 47 the outside-view
// and 50 to 57 the boundary-view ones. The null gaps keep later names at their numbers, so a name
// may be filled in but none inserted.
const char* const kOtherNames[59] = {
    "Outside Room", "Intersect Boundary", "Game Start", "Game End", "Room Start", "Room End",
    "No More Lives", "Animation End", "End Of Path", "No More Health",
    "User Defined 0", "User Defined 1", "User Defined 2", "User Defined 3", "User Defined 4",
    "User Defined 5", "User Defined 6", "User Defined 7", "User Defined 8", "User Defined 9",
    "User Defined 10", "User Defined 11", "User Defined 12", "User Defined 13", "User Defined 14",
    "User Defined 15", nullptr, nullptr, nullptr, nullptr,
    "Close Button", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "Outside View 0", "Outside View 1", "Outside View 2", "Outside View 3", "Outside View 4",
    "Outside View 5", "Outside View 6", "Outside View 7", nullptr, nullptr,
    "Boundary View 0", "Boundary View 1", "Boundary View 2", "Boundary View 3", "Boundary View 4",
    "Boundary View 5", "Boundary View 6", "Boundary View 7", "Animation Update",
};

// Numbers 60 to 75.
const char* const kAsyncNames[16] = {
    "Image Loaded", "Sound Loaded", "HTTP", "Dialog", nullptr, nullptr, "IAP", "Cloud",
    "Networking", "Steam", "Social", "Push", "Save-Load", "Audio Recording", "Audio Playback", "System Event",
};

// N is deduced from the array, so the bound follows the table when it grows.
template <size_t N>
const char* TableName(const char* const (&table)[N], int32_t index) {
    // The sign is tested before the cast, since a negative index would turn into a huge size_t.
    // Gaps in a table give the same text as an index beyond its end.
    if (index < 0 || static_cast<size_t>(index) >= N || !table[index]) return "<unknown>";
    return table[index];
}

// Two separate buffers are needed: Event_Description formats the text from Event_KeyName into its
// own, and snprintf must not read from the buffer it writes.
char g_description[512];
char g_keyName[64];

}  // namespace

// ---------------------------------------------------------------- CEvent

CEvent::CEvent() : m_code(nullptr), m_owner(0) {}

CEvent::~CEvent() { delete m_code; }

// Being noexcept, a null return makes the new-expression yield null without running the
// constructor, so callers must test the result.
void* CEvent::operator new(size_t size) noexcept { return ZV_ALLOC(size, true); }
void CEvent::operator delete(void* block) { ZV_FREE(block); }

// The pointer is overwritten, not deleted, and m_owner is left alone; an event that already owns
// code would lose it here.
void CEvent_Init(CEvent* event) { event->m_code = nullptr; }

// Follows the list to its first action and takes the code index from there; later actions are not
// looked at. Each range is checked before it is read. True means that the data was readable, not
// that the event now has code.
bool CEvent_Load(CEvent* event, const uint8_t* actionList) {
    // A pointer below the file's start must be refused here, because the unsigned subtraction that
    // follows would wrap to a huge offset.
    if (!GameFile_Data || !actionList || actionList < GameFile_Data) return false;
    const uint64_t list = static_cast<uint64_t>(actionList - GameFile_Data);
    if (!GameFile_InFile(list, 4)) return false;
    if (GameFile_U32(actionList) == 0) return true;  // no actions: no code
    if (!GameFile_InFile(list + 4, 4)) return false;
    // The value is an offset from the start of the file, not from the list, so it is checked and
    // added to GameFile_Data on its own.
    const uint32_t action = GameFile_U32(actionList + 4);
    // 36 bytes reach just past the code index, which fills bytes 32 to 35 of the action.
    if (!GameFile_InFile(action, 36)) return false;
    const int32_t codeIndex = GameFile_I32(GameFile_Data + action + 32);
    if (codeIndex != -1 && (Code_CompiledMode || Code_Present)) {
        CCode* code = new (std::nothrow) CCode();
        // The old code is deleted only once the new object exists, so a failed allocation leaves
        // the event as it was.
        if (!code) return false;
        code->Init(codeIndex, 0);
        delete event->m_code;
        event->m_code = code;
    }
    return true;
}

// Checks the event's bytecode once the code is linked: the chunk that makes
// the event comes before the linking writes its call and variable operands,
// and a check (with its choice of handlers) made on unlinked operands would
// be wrong. False, with the reason on the main console, when it cannot run.
bool CEvent_Prepare(CEvent* event) { return !event || !event->m_code || Code_Prepare(event->m_code); }

void CEvent_Run(CEvent* event, CInstance* self, CInstance* other) {
    // Events nest, so the flag may belong to an action of the outer event that is still under way;
    // it is kept here and put back after the run.
    const bool relative = ArgumentRelative_Get();
    ArgumentRelative_Set(0);
    RValue result;
    // The result gets a valid kind before the run, since the release test below reads it whatever
    // the code does.
    RValue_SetUndefined(&result);
    Code_Execute(self, other, event->m_code, &result);
    if (RValue_KindNeedsRelease(result.kind)) RValue_Free(&result);
    ArgumentRelative_Set(relative ? 1 : 0);
}

// ---------------------------------------------------------------- performing

namespace {

// The event found for its object on self and other.
inline void PerformFound(CEvent* event, CInstance* self, CInstance* other, int32_t kind, int32_t number) {
    if (!event) return;
    // Tested before the scope raises the depth: with a limit of 32, a perform at depth 31 still
    // runs and one at depth 32 is refused.
    if (Event_Depth >= EVENT_MAX_DEPTH) {
        Error_ReportRuntime(kRecursionMessage, true);
        return;
    }
    // The owner is the object that defines the event, not the instance's own. If C inherits the
    // event from B, B becomes current, and event_inherited goes on from B's parent instead of
    // finding B's event again.
    PerformScope scope(event->m_owner, kind, number);
    CEvent_Run(event, self, other);
}

// The object's event (own or inherited) on self and other.
inline void PerformOnObject(CObject* object, CInstance* self, CInstance* other, int32_t kind, int32_t number) {
    PerformFound(object->FindEvent(kind, number), self, other, kind, number);
}

}  // namespace

// No room-change filter is applied here; callers that need one must apply it first, as the
// Perform_Event functions do.
void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t kind, int32_t number) {
    CObject* object = Object_Lookup(objectIndex);
    if (!object) return;
    PerformOnObject(object, self, other, kind, number);
}

// The filter judges self, while the event comes from objectIndex, which need not be the object of
// self.
void Perform_Event_Object(CInstance* self, CInstance* other, int32_t objectIndex, int32_t kind, int32_t number) {
    if (!FilterAllows(self, kind)) return;
    PerformEvent(self, other, objectIndex, kind, number);
}

void Perform_Event_Instance(CInstance* instance, CInstance* other, int32_t kind, int32_t number) {
    if (!instance) return;
    if (!FilterAllows(instance, kind)) return;
    PerformEvent(instance, other, instance->i_objectIndex, kind, number);
}

void Perform_Event_OwnObject(CInstance* instance, CObject* object, int32_t kind, int32_t number) {
    if (!FilterAllows(instance, kind)) return;
    // An instance changed to another object during the pass stays in its old
    // object's list until the deferred pass: it runs its new object's event.
    if (instance->i_objectIndex != object->m_index) {
        // The filter has already passed, so this goes straight to PerformEvent. The lookup by
        // index finds the event of the new object.
        PerformEvent(instance, instance, instance->i_objectIndex, kind, number);
        return;
    }
    PerformOnObject(object, instance, instance, kind, number);
}

void Perform_Event_OwnObjectFound(CInstance* instance, CObject* object, int32_t kind, int32_t number,
                                  EventFound* found) {
    // Tested for every instance, even when the event is already known, because an earlier event of
    // the same walk may have asked for a room change.
    if (!FilterAllows(instance, kind)) return;
    // A changed instance bypasses the kept event without overwriting it, so the following
    // instances of the walked object can still use it.
    if (instance->i_objectIndex != object->m_index) {
        PerformEvent(instance, instance, instance->i_objectIndex, kind, number);
        return;
    }
    // Kind and number are not part of this test, so one EventFound must serve a single kind and
    // number. A fresh record has a null object and therefore misses on its first use.
    if (found->object != object || found->changes != Object_EventsChanged) {
        found->object = object;
        found->changes = Object_EventsChanged;
        // A null result is kept too, so an object without the event is searched once and its other
        // instances cost only the tests.
        found->event = object->FindEvent(kind, number);
    }
    PerformFound(found->event, instance, instance, kind, number);
}

void Perform_Event_All(int32_t kind, int32_t number) {
    // This applies to clean-up as well: a walk that begins under a pending change runs nothing,
    // while one that is already going finishes its clean-ups.
    if (New_Room != ROOM_REQUEST_NONE) return;
    RoomInstanceList* list = Objects_Host.Room_CurrentActiveList();
    if (!list) return;
    CInstance* next;
    for (CInstance* instance = list->head; instance; instance = next) {
        // The link is read before the event runs, so the walk does not depend on what the event
        // does to this instance's own link.
        next = instance->i_next;
        // The flags are read when the walk reaches the instance, so one that an earlier event
        // marked as destroyed or deactivated is passed over.
        if (instance->i_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) continue;
        if (kind == EVENT_CLEANUP) {
            // A room change made during the walk does not stop the clean-ups.
            if (!Error_Occurred) PerformEvent(instance, instance, instance->i_objectIndex, kind, number);
            continue;
        }
        // Once an event of this walk asked for a room change, the rest of the
        // walk runs only what a pending change allows.
        if (New_Room != ROOM_REQUEST_NONE && !PendingRoomAllows(instance, kind)) continue;
        PerformEvent(instance, instance, instance->i_objectIndex, kind, number);
    }
}

// ---------------------------------------------------------------- builtins and direct forms

void Event_InheritedFromCompiled(CInstance* self, CInstance* other) {
    // Uses the globals set by the running event's PerformScope, so it makes sense only from inside
    // an event.
    CObject* current = Object_Lookup(Event_CurrentObject);
    if (!current || !Object_Lookup(current->m_parent)) return;
    // Kind and number are passed by value, so the nested scope can overwrite the globals, and its
    // end brings back the child's event.
    Perform_Event_Object(self, other, current->m_parent, Event_CurrentType, Event_CurrentNumber);
}

void Event_PerformFromCompiled(CInstance* self, CInstance* other, int32_t kind, int32_t number) {
    Perform_Event_Instance(self, other, kind, number);
}

void Event_UserFromCompiled(CInstance* self, CInstance* other, int32_t n) {
    // User events are a range of the other events: n = 3 performs number 13, named "User Defined
    // 3".
    Perform_Event_Instance(self, other, EVENT_OTHER, n + EVENT_OTHER_USER0);
}

void Event_PerformObjectFromCompiled(CInstance* self, CInstance* other, int32_t objectIndex, int32_t kind,
                                     int32_t number) {
    Perform_Event_Object(self, other, objectIndex, kind, number);
}

// The event builtins set no result. An argument the call did not pass is
// never read: such a call does nothing.
void F_EventInherited(RValue*, CInstance* self, CInstance* other, int, RValue*) {
    Event_InheritedFromCompiled(self, other);
}

void F_EventPerform(RValue*, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc < 2) return;
    // Arguments are converted to locals before the event runs, which fixes the order of the
    // conversions.
    const int32_t kind = ZVGetInt32(args, 0);
    const int32_t number = ZVGetInt32(args, 1);
    Perform_Event_Instance(self, other, kind, number);
}

void F_EventUser(RValue*, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc < 1) return;
    Event_UserFromCompiled(self, other, ZVGetInt32(args, 0));
}

void F_EventPerformObject(RValue*, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc < 3) return;
    const int32_t object = ZVGetInt32(args, 0);
    const int32_t kind = ZVGetInt32(args, 1);
    const int32_t number = ZVGetInt32(args, 2);
    Perform_Event_Object(self, other, object, kind, number);
}

// ---------------------------------------------------------------- names

const char* Event_MouseName(int32_t number) { return TableName(kMouseNames, number); }
const char* Event_OtherName(int32_t number) { return TableName(kOtherNames, number); }
// The table starts at number 60, so 62 gives index 2, "HTTP", while 59 gives -1 and so
// "<unknown>".
const char* Event_AsyncName(int32_t number) { return TableName(kAsyncNames, number - 60); }

const char* Event_KeyName(int32_t key) {
    const char* fixed = nullptr;
    switch (key) {
    case 0: fixed = "<no key>"; break;
    case 1: fixed = "<any key>"; break;
    case 8: fixed = "<Backspace>"; break;
    case 9: fixed = "<Tab>"; break;
    case 13: fixed = "<Enter>"; break;
    case 16: fixed = "<Shift>"; break;
    case 17: fixed = "<Ctrl>"; break;
    case 18: fixed = "<Alt>"; break;
    case 27: fixed = "<Escape>"; break;
    case 32: fixed = "<Space>"; break;
    case 33: fixed = "<Page Up>"; break;
    case 34: fixed = "<Page Down>"; break;
    case 35: fixed = "<End>"; break;
    case 36: fixed = "<Home>"; break;
    case 37: fixed = "<Left>"; break;
    case 38: fixed = "<Up>"; break;
    case 39: fixed = "<Right>"; break;
    case 40: fixed = "<Down>"; break;
    case 45: fixed = "<Insert>"; break;
    case 46: fixed = "<Delete>"; break;
    case 106: fixed = "Keypad *"; break;
    case 107: fixed = "Keypad +"; break;
    case 109: fixed = "Keypad -"; break;
    case 110: fixed = "Keypad ."; break;
    case 111: fixed = "Keypad /"; break;
    default: break;
    }
    if (fixed) {
        // Fixed names are copied as well, so every path returns the same buffer and callers can
        // treat all results alike.
        snprintf(g_keyName, sizeof g_keyName, "%s", fixed);
    } else if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90)) {
        // These codes equal the ASCII digits and capital letters, so the key prints as its own
        // character: 65 gives "A-key".
        snprintf(g_keyName, sizeof g_keyName, "%c-key", static_cast<char>(key));
    } else if (key >= 96 && key <= 105) {
        // Key 96 is keypad zero, so 103 gives "Keypad-7".
        snprintf(g_keyName, sizeof g_keyName, "Keypad-%d", key - 96);
    } else if (key >= 112 && key <= 123) {
        // Key 112 is F1, so 116 gives "F5".
        snprintf(g_keyName, sizeof g_keyName, "F%d", key - 111);
    } else {
        snprintf(g_keyName, sizeof g_keyName, "<unknown>");
    }
    return g_keyName;
}

const char* Event_Description(int32_t kind, int32_t number) {
    char* out = g_description;
    const size_t size = sizeof g_description;
    switch (kind) {
    case EVENT_CREATE: snprintf(out, size, "Create Event"); break;
    case EVENT_DESTROY: snprintf(out, size, "Destroy Event"); break;
    case EVENT_ALARM: snprintf(out, size, "Alarm Event for alarm %d", number); break;
    case EVENT_STEP: snprintf(out, size, " Step Event%d", number); break;
    case EVENT_COLLISION: {
        // Intended: the collision text reads like the step text, followed
        // directly by the other object's name.
        const char* name = Object_Name(number);
        // Object_Name may give null, which must not reach %s; the text then ends after "Event".
        snprintf(out, size, " Step Event%s", name ? name : "");
        break;
    }
    case EVENT_KEYBOARD: snprintf(out, size, "Keyboard Event for %s Key", Event_KeyName(number)); break;
    case EVENT_MOUSE: snprintf(out, size, "Mouse Event for %s", Event_MouseName(number)); break;
    case EVENT_OTHER:
        // The split at 60 matches the start of the async table. Number 59 goes to the other names,
        // whose last index is 58, and comes out as "<unknown>".
        if (number > 59) snprintf(out, size, "Async Event: %s", Event_AsyncName(number));
        else snprintf(out, size, "Other Event: %s", Event_OtherName(number));
        break;
    case EVENT_DRAW: snprintf(out, size, "Draw Event"); break;
    case EVENT_KEYPRESS: snprintf(out, size, "Key Press Event for %s Key", Event_KeyName(number)); break;
    case EVENT_KEYRELEASE: snprintf(out, size, "Key Release Event for %s Key", Event_KeyName(number)); break;
    case EVENT_PRECREATE: snprintf(out, size, "PreCreate Event"); break;
    // Kinds without a case end here, among them EVENT_CLEANUP and EVENT_TIMELINE_MOMENT.
    default: snprintf(out, size, "<Unknown Event>"); break;
    }
    return out;
}

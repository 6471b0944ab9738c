// The global built-in variables that read and write the current room: the
// room variables, the 8 legacy background records and the 8 view records.
// The objects' registrar calls the three registrars at their families'
// places in the order.
//
// An array variable addresses record 0 to 7 by its index; any other index
// (negative, 8 or more, or none) addresses record 0. Without a running room
// every getter reads 0 and every setter does nothing.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "assets/assets.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "objects/objects.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "runtime/runtime.h"
#include "script/builtin_variables.h"
#include "script/coercion.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/value.h"

namespace {

// Narrows the script's double to the float the records hold, so a value can read back slightly
// changed: 0.1 written to background_x returns as about 0.100000001.
float Float(const RValue* value) { return static_cast<float>(BuiltinVar_Real(value)); }

// Stores the value as a real and returns true, so a getter can end in one expression. Flags pass 1
// or 0, and 32-bit integers fit a double exactly.
bool Number(RValue* result, double value) {
    RValue_SetReal(result, value);
    return true;
}

// The presence of a setter also decides the last argument: an entry given only a getter, such as
// room_first, is registered with a null setter and false.
void Add(const char* name, BuiltinGetter getter, BuiltinSetter setter = nullptr) {
    Variable_BuiltIn_Add(name, getter, setter, setter != nullptr);
}

// Keeps the subscript inside the 8-entry arrays, so Background and View need no range check of
// their own: 7 stays 7, while 8 and -1 both become 0.
int32_t Record(int32_t index) { return index >= 0 && index < 8 ? index : 0; }

// Callers must test the result for null before touching a field; that one test covers both a
// missing room and a null entry in the array.
RoomBackground* Background(int32_t index) {
    return Run_CurrentRoom ? Run_CurrentRoom->m_backgrounds[Record(index)] : nullptr;
}
RoomView* View(int32_t index) { return Run_CurrentRoom ? Run_CurrentRoom->m_views[Record(index)] : nullptr; }

// ---------------------------------------------------------------- rooms

bool GV_Room(CInstance*, int32_t, RValue* r) { return Number(r, Run_CurrentRoomIndex); }
// Hands the rounded index to Command_RoomGoto and leaves Run_CurrentRoomIndex alone here. Unlike
// the other room setters, it does not look at Run_CurrentRoom first.
bool SV_Room(CInstance*, int32_t, const RValue* v) {
    Command_RoomGoto(BuiltinVar_RoundedInt(v));
    return true;
}
bool GV_RoomFirst(CInstance*, int32_t, RValue* r) { return Number(r, Room_First()); }
bool GV_RoomLast(CInstance*, int32_t, RValue* r) { return Number(r, Room_Last()); }
bool GV_RoomWidth(CInstance*, int32_t, RValue* r) { return Number(r, Run_CurrentRoom ? Run_CurrentRoom->m_width : 0); }
bool SV_RoomWidth(CInstance*, int32_t, const RValue* v) {
    if (Run_CurrentRoom) Run_CurrentRoom->m_width = BuiltinVar_RoundedInt(v);
    return true;
}
bool GV_RoomHeight(CInstance*, int32_t, RValue* r) {
    return Number(r, Run_CurrentRoom ? Run_CurrentRoom->m_height : 0);
}
bool SV_RoomHeight(CInstance*, int32_t, const RValue* v) {
    if (Run_CurrentRoom) Run_CurrentRoom->m_height = BuiltinVar_RoundedInt(v);
    return true;
}
// A room without a caption reads as an empty string, so the script gets a string in every case,
// also when no room is running.
bool GV_RoomCaption(CInstance*, int32_t, RValue* r) {
    const char* caption = Run_CurrentRoom ? Run_CurrentRoom->m_caption : nullptr;
    ZVCreateString(r, caption ? caption : "");
    return true;
}
bool SV_RoomCaption(CInstance*, int32_t, const RValue* v) {
    if (!Run_CurrentRoom) return true;
    // Stays null for a value that is not a string or has no text; assigning such a value therefore
    // clears the caption, which then reads as "".
    char* copy = nullptr;
    // The new text is duplicated before the old caption is released, so the order holds even if
    // both should share the same memory.
    if (RValue_Kind(v) == VALUE_STRING && v->str && v->str->text) copy = ZVStrDup(v->str->text);
    // A caption may lie in the loaded file, which is never freed.
    if (Run_CurrentRoom->m_caption && !Data_IsInLoadedFile(Run_CurrentRoom->m_caption)) ZV_FREE(Run_CurrentRoom->m_caption);
    // From here on the caption is either null or a copy the room owns, which the next assignment
    // releases.
    Run_CurrentRoom->m_caption = copy;
    return true;
}
// In layer mode the speed belongs to the game's frame timer and is readable without a room;
// otherwise it is the current room's own integer field. The setter makes the same choice, so the
// two must stay in step.
bool GV_RoomSpeed(CInstance*, int32_t, RValue* r) {
    if (Game_LayerEra) return Number(r, Game_FrameTimer.GetFPS());
    return Number(r, Run_CurrentRoom ? Run_CurrentRoom->m_speed : 0);
}
// A speed that rounds to 1 but truncates to 0 (0.6 outside layer mode) is
// kept at 1: a room speed of 0 would stall the step pacing.
bool SV_RoomSpeed(CInstance*, int32_t, const RValue* v) {
    const double value = BuiltinVar_Real(v);
    // With the default rounding mode halves go to the even number, so 0.5 becomes 0 and is refused
    // while 0.6 becomes 1 and passes. NaN needs its own test because every ordered comparison with
    // it is false.
    if (std::nearbyint(value) < 1.0 || std::isnan(value)) {
        Error_ReportRuntime("Trying to set the room speed to a value <= 0.", false);
        // Refusal returns false with the old speed untouched. The check comes before the mode is
        // chosen, so a bad value is reported even when no room is running.
        return false;
    }
    if (Game_LayerEra) {
        // The timer is given the value as written, without truncation, so a fractional rate such
        // as 59.94 is passed on whole.
        Game_FrameTimer.SetFPS(value);
    } else if (Run_CurrentRoom) {
        const double speed = std::trunc(value);
        // Both limits are applied before the cast, since converting an out-of-range double to an
        // integer is undefined. 30.9 gives 30, 0.6 truncates to 0 and becomes 1, and infinity,
        // which passes the check above, ends as INT32_MAX.
        Run_CurrentRoom->m_speed = speed < 1.0 ? 1 : speed >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(speed);
    }
    return true;
}
bool GV_RoomPersistent(CInstance*, int32_t, RValue* r) {
    return Number(r, Run_CurrentRoom && Run_CurrentRoom->m_persistent ? 1 : 0);
}
bool SV_RoomPersistent(CInstance*, int32_t, const RValue* v) {
    if (Run_CurrentRoom) Run_CurrentRoom->m_persistent = BuiltinVar_Flag(v);
    return true;
}
bool GV_TransitionKind(CInstance*, int32_t, RValue* r) { return Number(r, Run_TransitionKind); }
// The step count is not stored: it reads 0 whatever was assigned, and its setter accepts the value
// and drops it, so scripts that set it carry on.
bool GV_TransitionSteps(CInstance*, int32_t, RValue* r) { return Number(r, 0); }
bool SV_TransitionSteps(CInstance*, int32_t, const RValue*) { return true; }

// Room transitions are not drawn: any kind set is reported and reset.
bool SV_TransitionKind(CInstance*, int32_t, const RValue* v) {
    Run_TransitionKind = BuiltinVar_RoundedInt(v);
    DebugConsole->Output(
        "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
    // The reset follows the report, so transition_kind reads 0 again as soon as the assignment is
    // done.
    Run_TransitionKind = 0;
    return true;
}

// ---------------------------------------------------------------- backgrounds

bool GV_BackgroundColour(CInstance*, int32_t, RValue* r) {
    return Number(r, Run_CurrentRoom ? Run_CurrentRoom->m_colour : 0);
}
bool SV_BackgroundColour(CInstance*, int32_t, const RValue* v) {
    // The cast keeps the 32 bits of the rounded integer, so -1 becomes 4294967295 rather than
    // being refused.
    if (Run_CurrentRoom) Run_CurrentRoom->m_colour = static_cast<uint32_t>(BuiltinVar_RoundedInt(v));
    return true;
}
bool GV_BackgroundShowColour(CInstance*, int32_t, RValue* r) {
    return Number(r, Run_CurrentRoom && Run_CurrentRoom->m_showColour ? 1 : 0);
}
bool SV_BackgroundShowColour(CInstance*, int32_t, const RValue* v) {
    if (Run_CurrentRoom) Run_CurrentRoom->m_showColour = BuiltinVar_Flag(v);
    return true;
}

// Generates the getter and setter for one yes/no member of a background record. The field argument
// is pasted in as a member name, so it must match RoomBackground exactly; the getter turns the
// member into 1 or 0.
#define BG_FLAG(field, getter, setter)                                    \
    bool getter(CInstance*, int32_t i, RValue* r) {                       \
        RoomBackground* b = Background(i);                                \
        return Number(r, b && b->field ? 1 : 0);                          \
    }                                                                     \
    bool setter(CInstance*, int32_t i, const RValue* v) {                 \
        if (RoomBackground* b = Background(i)) b->field = BuiltinVar_Flag(v);        \
        return true;                                                      \
    }
// The same pair for a float member. Values are stored without any range check, so alpha, for
// instance, is not clamped here.
#define BG_FLOAT(field, getter, setter)                                   \
    bool getter(CInstance*, int32_t i, RValue* r) {                       \
        RoomBackground* b = Background(i);                                \
        return Number(r, b ? b->field : 0.0f);                            \
    }                                                                     \
    bool setter(CInstance*, int32_t i, const RValue* v) {                 \
        if (RoomBackground* b = Background(i)) b->field = Float(v);       \
        return true;                                                      \
    }

// These expansions define the functions that RoomVariables_RegisterBackgrounds names below. A new
// member needs a line here and an Add call there.
BG_FLAG(visible, GV_BgVisible, SV_BgVisible)
BG_FLAG(foreground, GV_BgForeground, SV_BgForeground)
BG_FLAG(htiled, GV_BgHTiled, SV_BgHTiled)
BG_FLAG(vtiled, GV_BgVTiled, SV_BgVTiled)
BG_FLOAT(x, GV_BgX, SV_BgX)
BG_FLOAT(y, GV_BgY, SV_BgY)
BG_FLOAT(xscale, GV_BgXScale, SV_BgXScale)
BG_FLOAT(yscale, GV_BgYScale, SV_BgYScale)
BG_FLOAT(hspeed, GV_BgHSpeed, SV_BgHSpeed)
BG_FLOAT(vspeed, GV_BgVSpeed, SV_BgVSpeed)
BG_FLOAT(alpha, GV_BgAlpha, SV_BgAlpha)

bool GV_BgIndex(CInstance*, int32_t i, RValue* r) {
    RoomBackground* b = Background(i);
    return Number(r, b ? b->background : 0);
}
bool SV_BgIndex(CInstance*, int32_t i, const RValue* v) {
    // The index is stored without checking that such a background exists; BgSize copes with one
    // whose size cannot be had.
    if (RoomBackground* b = Background(i)) b->background = BuiltinVar_RoundedInt(v);
    return true;
}
bool GV_BgBlend(CInstance*, int32_t i, RValue* r) {
    RoomBackground* b = Background(i);
    return Number(r, b ? b->blend : 0);
}
bool SV_BgBlend(CInstance*, int32_t i, const RValue* v) {
    if (RoomBackground* b = Background(i)) b->blend = static_cast<uint32_t>(BuiltinVar_RoundedInt(v));
    return true;
}
// The size is looked up from the background asset at each read, not kept in the record, so it
// follows background_index at once and leaves xscale and yscale out.
bool BgSize(int32_t i, bool width, RValue* r) {
    RoomBackground* b = Background(i);
    int32_t w = 0, h = 0;
    // A null record skips the lookup, and a failed lookup sets both sides back to 0, so nothing it
    // may have written reaches the script.
    if (!b || !Background_GetSize(b->background, &w, &h)) w = h = 0;
    return Number(r, width ? w : h);
}
bool GV_BgWidth(CInstance*, int32_t i, RValue* r) { return BgSize(i, true, r); }
bool GV_BgHeight(CInstance*, int32_t i, RValue* r) { return BgSize(i, false, r); }

// ---------------------------------------------------------------- views

bool GV_ViewEnabled(CInstance*, int32_t, RValue* r) {
    return Number(r, Run_CurrentRoom && Run_CurrentRoom->m_viewsEnabled ? 1 : 0);
}
bool SV_ViewEnabled(CInstance*, int32_t, const RValue* v) {
    if (Run_CurrentRoom) Run_CurrentRoom->m_viewsEnabled = BuiltinVar_Flag(v);
    return true;
}
bool GV_ViewCurrent(CInstance*, int32_t, RValue* r) { return Number(r, Run_ViewCurrent); }

// One macro serves all view members because the convert argument fits the script value to the
// member: 10.6 stays about 10.6 in viewX through Float, but is rounded for portX. A wrong
// converter would still compile and silently lose fractions.
#define VIEW_FIELD(field, getter, setter, convert)                        \
    bool getter(CInstance*, int32_t i, RValue* r) {                       \
        RoomView* view = View(i);                                         \
        return Number(r, view ? view->field : 0);                         \
    }                                                                     \
    bool setter(CInstance*, int32_t i, const RValue* v) {                 \
        if (RoomView* view = View(i)) view->field = convert(v);           \
        return true;                                                      \
    }

// The angle and the view rectangle take Float; ports, borders, speeds and ids take whole numbers.
VIEW_FIELD(visible, GV_ViewVisible, SV_ViewVisible, BuiltinVar_Flag)
VIEW_FIELD(viewX, GV_ViewX, SV_ViewX, Float)
VIEW_FIELD(viewY, GV_ViewY, SV_ViewY, Float)
VIEW_FIELD(viewW, GV_ViewW, SV_ViewW, Float)
VIEW_FIELD(viewH, GV_ViewH, SV_ViewH, Float)
VIEW_FIELD(portX, GV_PortX, SV_PortX, BuiltinVar_RoundedInt)
VIEW_FIELD(portY, GV_PortY, SV_PortY, BuiltinVar_RoundedInt)
VIEW_FIELD(portW, GV_PortW, SV_PortW, BuiltinVar_RoundedInt)
VIEW_FIELD(portH, GV_PortH, SV_PortH, BuiltinVar_RoundedInt)
VIEW_FIELD(angle, GV_ViewAngle, SV_ViewAngle, Float)
VIEW_FIELD(borderX, GV_BorderX, SV_BorderX, BuiltinVar_RoundedInt)
VIEW_FIELD(borderY, GV_BorderY, SV_BorderY, BuiltinVar_RoundedInt)
VIEW_FIELD(speedX, GV_ViewHSpeed, SV_ViewHSpeed, BuiltinVar_RoundedInt)
VIEW_FIELD(speedY, GV_ViewVSpeed, SV_ViewVSpeed, BuiltinVar_RoundedInt)
VIEW_FIELD(followObject, GV_ViewObject, SV_ViewObject, BuiltinVar_RoundedInt)
VIEW_FIELD(surfaceId, GV_ViewSurface, SV_ViewSurface, BuiltinVar_RoundedInt)
VIEW_FIELD(cameraId, GV_ViewCamera, SV_ViewCamera, BuiltinVar_RoundedInt)

}  // namespace

void RoomVariables_RegisterRooms() {
    Add("room", GV_Room, SV_Room);
    Add("room_first", GV_RoomFirst);
    Add("room_last", GV_RoomLast);
    Add("room_width", GV_RoomWidth, SV_RoomWidth);
    Add("room_height", GV_RoomHeight, SV_RoomHeight);
    Add("room_caption", GV_RoomCaption, SV_RoomCaption);
    Add("room_speed", GV_RoomSpeed, SV_RoomSpeed);
    Add("room_persistent", GV_RoomPersistent, SV_RoomPersistent);
    Add("transition_kind", GV_TransitionKind, SV_TransitionKind);
    Add("transition_steps", GV_TransitionSteps, SV_TransitionSteps);
}

// Both spellings of the colour names share one getter and setter, so a value written through one
// is read back through the other.
void RoomVariables_RegisterBackgrounds() {
    Add("background_color", GV_BackgroundColour, SV_BackgroundColour);
    Add("background_colour", GV_BackgroundColour, SV_BackgroundColour);
    Add("background_showcolor", GV_BackgroundShowColour, SV_BackgroundShowColour);
    Add("background_showcolour", GV_BackgroundShowColour, SV_BackgroundShowColour);
    Add("background_visible", GV_BgVisible, SV_BgVisible);
    Add("background_foreground", GV_BgForeground, SV_BgForeground);
    Add("background_index", GV_BgIndex, SV_BgIndex);
    Add("background_x", GV_BgX, SV_BgX);
    Add("background_y", GV_BgY, SV_BgY);
    // Width and height come from the asset, so they get no setter.
    Add("background_width", GV_BgWidth);
    Add("background_height", GV_BgHeight);
    Add("background_htiled", GV_BgHTiled, SV_BgHTiled);
    Add("background_vtiled", GV_BgVTiled, SV_BgVTiled);
    Add("background_xscale", GV_BgXScale, SV_BgXScale);
    Add("background_yscale", GV_BgYScale, SV_BgYScale);
    Add("background_hspeed", GV_BgHSpeed, SV_BgHSpeed);
    Add("background_vspeed", GV_BgVSpeed, SV_BgVSpeed);
    Add("background_blend", GV_BgBlend, SV_BgBlend);
    Add("background_alpha", GV_BgAlpha, SV_BgAlpha);
}

void RoomVariables_RegisterViews() {
    Add("view_enabled", GV_ViewEnabled, SV_ViewEnabled);
    // Registered without a setter: scripts can read which view is current but not choose it here.
    Add("view_current", GV_ViewCurrent);
    Add("view_visible", GV_ViewVisible, SV_ViewVisible);
    // Script names put the axis before the part and the members put it after: view_xview is viewX,
    // view_xport is portX.
    Add("view_xview", GV_ViewX, SV_ViewX);
    Add("view_yview", GV_ViewY, SV_ViewY);
    Add("view_wview", GV_ViewW, SV_ViewW);
    Add("view_hview", GV_ViewH, SV_ViewH);
    Add("view_xport", GV_PortX, SV_PortX);
    Add("view_yport", GV_PortY, SV_PortY);
    Add("view_wport", GV_PortW, SV_PortW);
    Add("view_hport", GV_PortH, SV_PortH);
    Add("view_angle", GV_ViewAngle, SV_ViewAngle);
    // The h and v names map to the X and Y members, here and for the speeds: view_hborder is
    // borderX, view_vspeed is speedY.
    Add("view_hborder", GV_BorderX, SV_BorderX);
    Add("view_vborder", GV_BorderY, SV_BorderY);
    Add("view_hspeed", GV_ViewHSpeed, SV_ViewHSpeed);
    Add("view_vspeed", GV_ViewVSpeed, SV_ViewVSpeed);
    Add("view_object", GV_ViewObject, SV_ViewObject);
    Add("view_surface_id", GV_ViewSurface, SV_ViewSurface);
    Add("view_camera", GV_ViewCamera, SV_ViewCamera);
}

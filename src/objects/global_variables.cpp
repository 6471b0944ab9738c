// The game's global built-in variables: the running script's arguments,
// constants, the score keeping, the game's folders, the current room's
// instances, input, the clock, events and errors. The room, background and
// view families live with the rooms, which own those records; they are
// registered here at their places in the order.
//
// Setters take a number as it is and convert anything else with the older
// real conversion; integers round to nearest with ties to even; a flag is
// set when the rounded value is above 0. Every getter answers true.
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <utility>

#include "assets/assets.h"
#include "foundation/memory_manager.h"
#include "foundation/text.h"
#include "foundation/timing.h"
#include "io/io.h"
#include "objects/events.h"
#include "objects/instance.h"
#include "objects/objects.h"
#include "runtime/runtime.h"
#include "script/array.h"
#include "script/builtin_variables.h"
#include "script/coercion.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/value.h"
#include "script/vm.h"

namespace {

// Marks an access to an argumentN variable that carries no array index. It cannot be 0, because 0
// is a real element index.
constexpr int32_t kNoIndex = INT32_MIN;
// Sets both how many argumentN variables are registered and the range that SV_Argument accepts.
constexpr int kArgumentSlots = 16;

// The working-directory text ("working_directory"), set while the game loads.
char* g_workingDirectory = nullptr;


// Returns true so that a getter can store its number and give its answer in one expression; Text
// and Folder follow the same pattern.
bool Number(RValue* result, double value) {
    RValue_SetReal(result, value);
    return true;
}
bool Text(RValue* result, const char* text) {
    // A null text is turned into an empty string here, so callers may pass pointers that were
    // never set.
    ZVCreateString(result, text ? text : "");
    return true;
}
// A folder with "/" appended unless it already ends in a separator.
bool Folder(RValue* result, const char* text) {
    std::string folder = text ? text : "";
    // "saves" becomes "saves/", while "saves/" and "saves\" stay as they are. A null or empty
    // folder becomes "/".
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += '/';
    return Text(result, folder.c_str());
}

// ---------------------------------------------------------------- arguments

bool GV_ArgumentRelative(CInstance*, int32_t, RValue* result) { return Number(result, ArgumentRelative_Get() ? 1 : 0); }
bool GV_ArgumentCount(CInstance*, int32_t, RValue* result) { return Number(result, VM_ArgCount); }

bool GV_Argument(CInstance*, int32_t index, RValue* result) {
    // Reading an argument that was not passed is reported as an error, and this function then
    // leaves the result untouched. The argumentN getters answer the same case quietly with
    // undefined.
    if (index < 0 || index >= VM_ArgCount || !VM_Args) {
        Error_ReportRuntime("illegal access of argument, argument is not provided to script", true);
        return true;
    }
    RValue_Copy(result, &VM_Args[index]);
    return true;
}

// Only the arguments that were passed have storage: a write past them is
// dropped rather than written beyond the caller's block.
bool SV_Argument(CInstance*, int32_t index, const RValue* value) {
    // An index outside 0..15 is redirected to argument 0, so both -1 and 16 write there. An index
    // such as 12 in a call with three arguments is kept and then dropped by the next check.
    if (index < 0 || index >= kArgumentSlots) index = 0;
    if (index < VM_ArgCount && VM_Args) RValue_Assign(&VM_Args[index], value);
    return true;
}

// The slot number is a template parameter because the index parameter is already taken: it carries
// the array index, as in argument3[2], where N is 3 and index is 2.
template <int N>
bool GV_ArgumentN(CInstance*, int32_t index, RValue* result) {
    if (N >= VM_ArgCount || !VM_Args) {
        RValue_SetUndefined(result);
        return true;
    }
    // Without an index the whole argument is copied; with one, a single element is read from it.
    if (index == kNoIndex) {
        RValue_Copy(result, &VM_Args[N]);
    } else {
        RValue_GetIndexed(result, &VM_Args[N], index);
    }
    return true;
}

template <int N>
bool SV_ArgumentN(CInstance*, int32_t index, const RValue* value) {
    // The same bound as in the getter, so a write to an argument that was not passed is ignored
    // without an error.
    if (N >= VM_ArgCount || !VM_Args) return true;
    if (index == kNoIndex) RValue_Assign(&VM_Args[N], value);
    else RValue_AssignIndexed(&VM_Args[N], value, index);
    return true;
}

// ---------------------------------------------------------------- constants

bool GV_DebugMode(CInstance*, int32_t, RValue* result) { return Number(result, (Game_DebuggerOff & 1) ? 0 : 1); }
bool GV_PointerInvalid(CInstance*, int32_t, RValue* result) {
    // Minus one as a pointer has all its bits set, which keeps this value distinct from
    // pointer_null.
    RValue_SetPtr(result, reinterpret_cast<void*>(static_cast<intptr_t>(-1)));
    return true;
}
bool GV_PointerNull(CInstance*, int32_t, RValue* result) {
    RValue_SetPtr(result, nullptr);
    return true;
}
bool GV_Undefined(CInstance*, int32_t, RValue* result) {
    RValue_SetUndefined(result);
    return true;
}
bool GV_NaN(CInstance*, int32_t, RValue* result) { return Number(result, std::numeric_limits<double>::quiet_NaN()); }
bool GV_Infinity(CInstance*, int32_t, RValue* result) { return Number(result, std::numeric_limits<double>::infinity()); }

// ---------------------------------------------------------------- score, lives, health

bool GV_Score(CInstance*, int32_t, RValue* result) { return Number(result, Run_Score); }
bool SV_Score(CInstance*, int32_t, const RValue* value) {
    Run_Score = BuiltinVar_RoundedInt(value);
    return true;
}
bool GV_Lives(CInstance*, int32_t, RValue* result) { return Number(result, Run_Lives); }
bool SV_Lives(CInstance*, int32_t, const RValue* value) {
    const int32_t old = Run_Lives;
    Run_Lives = BuiltinVar_RoundedInt(value);
    // The event fires only when the count crosses from above 0 to below 1: 1 to 0 fires it, 0 to
    // -1 does not. The new count is stored first, so code run by the event reads it and can raise
    // it again.
    if (old > 0 && Run_Lives < 1) Perform_Event_All(EVENT_OTHER, 6);
    return true;
}
bool GV_Health(CInstance*, int32_t, RValue* result) { return Number(result, Run_Health); }
bool SV_Health(CInstance*, int32_t, const RValue* value) {
    const double old = Run_Health;
    Run_Health = BuiltinVar_Real(value);
    // Health is not rounded, so the crossing is tested against exactly 0: going from 5 to 0.4
    // fires nothing, and going on to 0 or below does.
    if (old > 0.0 && Run_Health <= 0.0) Perform_Event_All(EVENT_OTHER, 9);
    return true;
}
bool GV_ShowScore(CInstance*, int32_t, RValue* result) { return Number(result, Run_ShowScore ? 1 : 0); }
bool SV_ShowScore(CInstance*, int32_t, const RValue* value) {
    Run_ShowScore = BuiltinVar_Flag(value);
    // Records that show_score has been assigned, whatever the value was. The flags for lives and
    // health keep no such record.
    Run_ShowScoreSet = true;
    return true;
}
bool GV_ShowLives(CInstance*, int32_t, RValue* result) { return Number(result, Run_ShowLives ? 1 : 0); }
bool SV_ShowLives(CInstance*, int32_t, const RValue* value) {
    Run_ShowLives = BuiltinVar_Flag(value);
    return true;
}
bool GV_ShowHealth(CInstance*, int32_t, RValue* result) { return Number(result, Run_ShowHealth ? 1 : 0); }
bool SV_ShowHealth(CInstance*, int32_t, const RValue* value) {
    Run_ShowHealth = BuiltinVar_Flag(value);
    return true;
}

// Shared by the three captions and error_last. A text that was never set reads as an empty string,
// not as undefined.
bool CaptionGet(RValue* result, RefString* caption) {
    if (caption) {
        RValue_SetUndefined(result);
        RValue_SetRefString(result, caption);
        return true;
    }
    return Text(result, "");
}
// A string is kept by counted reference; any other kind leaves the caption
// as it was (a caption is always a text).
bool CaptionSet(RefString** caption, const RValue* value) {
    // Returning true here means that assigning a number is accepted without an error and has no
    // effect.
    if (RValue_Kind(value) != VALUE_STRING || !value->str) return true;
    // The new reference is taken before the old one is released. When a caption is assigned its
    // own string and holds the last reference, the count goes 1, 2, 1; in the other order it would
    // reach 0 and the string could be gone before it is stored.
    RefString_AddRef(value->str);
    if (*caption) RefString_Release(*caption);
    *caption = value->str;
    return true;
}
bool GV_CaptionScore(CInstance*, int32_t, RValue* r) { return CaptionGet(r, Run_CaptionScore); }
bool GV_CaptionLives(CInstance*, int32_t, RValue* r) { return CaptionGet(r, Run_CaptionLives); }
bool GV_CaptionHealth(CInstance*, int32_t, RValue* r) { return CaptionGet(r, Run_CaptionHealth); }
bool SV_CaptionScore(CInstance*, int32_t, const RValue* v) { return CaptionSet(&Run_CaptionScore, v); }
bool SV_CaptionLives(CInstance*, int32_t, const RValue* v) { return CaptionSet(&Run_CaptionLives, v); }
bool SV_CaptionHealth(CInstance*, int32_t, const RValue* v) { return CaptionSet(&Run_CaptionHealth, v); }

// ---------------------------------------------------------------- game and folders

bool GV_GameId(CInstance*, int32_t, RValue* result) { return Number(result, Game_Id); }
bool GV_GameGuid(CInstance*, int32_t, RValue* result) { return Text(result, ""); }
bool GV_GameDisplayName(CInstance*, int32_t, RValue* result) {
    return Text(result, Game_DisplayName ? Game_DisplayName : "Made with Orbivance: Atrium");
}
bool GV_GameProjectName(CInstance*, int32_t, RValue* result) { return Text(result, Game_ProjectName); }
bool GV_GameSaveId(CInstance*, int32_t, RValue* result) { return Folder(result, GetSavePrePend()); }
bool GV_WorkingDirectory(CInstance*, int32_t, RValue* result) {
    // The fallback covers a read made before WorkingDirectory_Init has run, and it is the same
    // text that function stores.
    return Folder(result, g_workingDirectory ? g_workingDirectory : "assets/");
}
// The platform keeps no temporary folder of its own: the environment's, else
// the system's.
bool GV_TempDirectory(CInstance*, int32_t, RValue* result) {
    const char* tmp = getenv("TMPDIR");
    // An empty TMPDIR counts as unset, since Folder would turn it into the root folder "/".
    return Folder(result, tmp && *tmp ? tmp : "/tmp");
}
bool GV_ProgramDirectory(CInstance*, int32_t, RValue* result) {
    char path[4096];
    // The call does not write a terminator, so one byte of the buffer is held back for it.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    // On failure n is -1 and the terminator goes to position 0, which leaves an empty path instead
    // of uninitialised bytes.
    path[n > 0 ? n : 0] = '\0';
    char* folder = FileName_GetDirectory(path);
    Folder(result, folder);
    // The directory text is owned here and is freed only after Folder has copied it into its own
    // string.
    ZV_FREE(folder);
    return true;
}

// ---------------------------------------------------------------- instances

bool GV_InstanceCount(CInstance*, int32_t, RValue* result) {
    RoomInstanceList* list = Objects_Host.Room_CurrentActiveList();
    return Number(result, list ? list->count : 0);
}

}  // namespace

// Walks the active list from its head, so the cost grows with the index and a script loop over
// every instance_id is quadratic. The answer is -4 for a negative index, for a missing list and
// for an index past the end: with three instances, index 3 gives -4.
int32_t Instance_IdAt(int32_t index) {
    RoomInstanceList* list = Objects_Host.Room_CurrentActiveList();
    if (!list || index < 0) return -4;
    CInstance* at = list->head;
    for (int32_t i = 0; at && i < index; ++i) at = at->i_next;
    return at ? at->i_id : -4;
}

namespace {

bool GV_InstanceId(CInstance*, int32_t index, RValue* result) { return Number(result, Instance_IdAt(index)); }

// ---------------------------------------------------------------- input

bool GV_MouseX(CInstance*, int32_t, RValue* result) { return Number(result, Objects_Host.GR_Window_DeviceMouseX(0)); }
bool GV_MouseY(CInstance*, int32_t, RValue* result) { return Number(result, Objects_Host.GR_Window_DeviceMouseY(0)); }
bool GV_MouseButton(CInstance*, int32_t, RValue* result) { return Number(result, Objects_Host.IO_Current_Button(0)); }
bool SV_MouseButton(CInstance*, int32_t, const RValue* value) {
    const int32_t button = BuiltinVar_RoundedInt(value);
    // Only buttons 1 to 3 are passed on; any other number, 0 included, leaves the state as it is.
    if (button >= 1 && button <= 3) Objects_Host.IO_Set_Current_Button(button, 0);
    return true;
}
bool GV_MouseLastButton(CInstance*, int32_t, RValue* result) { return Number(result, Objects_Host.IO_Last_Button(0)); }
bool SV_MouseLastButton(CInstance*, int32_t, const RValue* value) {
    const int32_t button = BuiltinVar_RoundedInt(value);
    if (button >= 1 && button <= 3) Objects_Host.IO_Set_Last_Button(button, 0);
    return true;
}
bool GV_KeyboardKey(CInstance*, int32_t, RValue* result) { return Number(result, Objects_Host.IO_Current_Key()); }
bool SV_KeyboardKey(CInstance*, int32_t, const RValue* value) {
    const int32_t key = BuiltinVar_RoundedInt(value);
    // Key codes outside 0..255 are ignored and the current key stays.
    if (key >= 0 && key <= 255) Objects_Host.IO_Set_Current_Key(key);
    return true;
}
bool GV_KeyboardLastKey(CInstance*, int32_t, RValue* result) { return Number(result, Objects_Host.IO_Last_Key()); }
bool SV_KeyboardLastKey(CInstance*, int32_t, const RValue* value) {
    Objects_Host.IO_Set_Last_Key(BuiltinVar_RoundedInt(value));
    return true;
}
bool GV_KeyboardLastChar(CInstance*, int32_t, RValue* result) {
    // Eight bytes are enough for one UTF-8 character and its terminator. The encoder moves the
    // write position on, so the terminator lands right behind what it wrote; with character 0
    // nothing is written and the text is empty.
    char text[8];
    char* at = text;
    const uint32_t c = Objects_Host.IO_Last_Char();
    if (c) UTF8_EncodeChar(&at, c);
    *at = '\0';
    return Text(result, text);
}
// The whole first character, so that a character outside ASCII is kept as
// itself rather than as its first byte.
bool SV_KeyboardLastChar(CInstance*, int32_t, const RValue* value) {
    if (RValue_Kind(value) != VALUE_STRING) return true;
    const char* text = value->str && value->str->text ? value->str->text : "";
    // An empty string stores character 0, which the getter turns back into an empty string. Only
    // the first character of a longer string is used.
    Objects_Host.IO_Set_Last_Char(*text ? UTF8_DecodeChar(&text) : 0);
    return true;
}
bool GV_KeyboardString(CInstance*, int32_t, RValue* result) {
    return Text(result, Objects_Host.IO_Get_Keyboard_String());
}
bool SV_KeyboardString(CInstance*, int32_t, const RValue* value) {
    // A value that is not text clears the typed string. This differs from keyboard_lastchar, where
    // such a value is ignored.
    const bool isText = RValue_Kind(value) == VALUE_STRING && value->str && value->str->text;
    Objects_Host.IO_Set_Keyboard_String(isText ? value->str->text : "");
    return true;
}

// ---------------------------------------------------------------- display, timing, dates

bool GV_CursorSprite(CInstance*, int32_t, RValue* result) { return Number(result, Run_CursorSprite); }
bool SV_CursorSprite(CInstance*, int32_t, const RValue* value) {
    Run_CursorSprite = BuiltinVar_RoundedInt(value);
    return true;
}
bool GV_FontPageSize(CInstance*, int32_t, RValue* result) { return Number(result, Font_GetTexturePageSize()); }
bool SV_FontPageSize(CInstance*, int32_t, const RValue* value) {
    // Converted by ZVGetInt32, which takes the value as element 0 of an argument list, and not by
    // the rounding helper the neighbouring setters use.
    Font_SetTexturePageSize(ZVGetInt32(value, 0));
    return true;
}
bool GV_Fps(CInstance*, int32_t, RValue* result) { return Number(result, Run_Fps); }
bool GV_FpsReal(CInstance*, int32_t, RValue* result) { return Number(result, Objects_Host.Draw_FpsReal()); }
bool GV_CurrentTime(CInstance*, int32_t, RValue* result) {
    return Number(result, static_cast<double>(Timing_Time() / 1000));
}

// The clock's fields, in local time or UTC as the date time-zone switch says.
struct tm Now() { return Objects_Host.Date_CurrentTm(); }
// The C library counts years from 1900, so 124 stands for 2024.
bool GV_CurrentYear(CInstance*, int32_t, RValue* r) { return Number(r, Now().tm_year + 1900); }
// Months come as 0..11 and are shifted to 1..12.
bool GV_CurrentMonth(CInstance*, int32_t, RValue* r) { return Number(r, Now().tm_mon + 1); }
bool GV_CurrentDay(CInstance*, int32_t, RValue* r) { return Number(r, Now().tm_mday); }
// Passed on unshifted: 0 is Sunday and 6 is Saturday.
bool GV_CurrentWeekday(CInstance*, int32_t, RValue* r) { return Number(r, Now().tm_wday); }
bool GV_CurrentHour(CInstance*, int32_t, RValue* r) { return Number(r, Now().tm_hour); }
bool GV_CurrentMinute(CInstance*, int32_t, RValue* r) { return Number(r, Now().tm_min); }
bool GV_CurrentSecond(CInstance*, int32_t, RValue* r) { return Number(r, Now().tm_sec); }

// ---------------------------------------------------------------- events, errors, surfaces

bool GV_EventType(CInstance*, int32_t, RValue* r) { return Number(r, Event_CurrentType); }
bool GV_EventNumber(CInstance*, int32_t, RValue* r) { return Number(r, Event_CurrentNumber); }
bool GV_EventObject(CInstance*, int32_t, RValue* r) { return Number(r, Event_CurrentObject); }
// The one getter behind variables that have a fixed value of 0, event_action and secure_mode.
bool GV_Zero(CInstance*, int32_t, RValue* r) { return Number(r, 0); }
bool GV_ErrorOccurred(CInstance*, int32_t, RValue* r) { return Number(r, Error_WasShown ? 1 : 0); }
bool SV_ErrorOccurred(CInstance*, int32_t, const RValue* value) {
    // Compared without rounding, so 0.5 sets this flag. The flags set through BuiltinVar_Flag
    // round first, and there 0.5 becomes 0 and clears them.
    Error_WasShown = BuiltinVar_Real(value) >= 0.5;
    return true;
}
bool GV_ErrorLast(CInstance*, int32_t, RValue* r) { return CaptionGet(r, Error_LastText); }
// Follows the caption rules: a string is shared by reference and any other kind leaves the last
// error text in place.
bool SV_ErrorLast(CInstance*, int32_t, const RValue* v) { return CaptionSet(&Error_LastText, v); }
bool GV_ApplicationSurface(CInstance*, int32_t, RValue* r) { return Number(r, Objects_Host.Room_ApplicationSurface()); }

void Add(const char* name, BuiltinGetter getter, BuiltinSetter setter = nullptr) {
    // The last argument is derived from the setter, so leaving the setter out is all it takes to
    // register a variable without write support.
    Variable_BuiltIn_Add(name, getter, setter, setter != nullptr);
}

template <int N>
void AddArgument() {
    // Static, so the name outlives this call, and the template gives every N its own buffer. In a
    // plain function all sixteen registrations would share one buffer and end up reading
    // "argument15".
    static char name[16];
    snprintf(name, sizeof name, "argument%d", N);
    Add(name, GV_ArgumentN<N>, SV_ArgumentN<N>);
}

// The fold over the comma operator runs left to right, so argument0 is registered first and
// argument15 last.
template <int... N>
void AddArguments(std::integer_sequence<int, N...>) {
    (AddArgument<N>(), ...);
}

}  // namespace

// The number of built-in variables that were in the table before the global ones were added.
int32_t GlobalVariables_Boundary = 0;

void WorkingDirectory_Init() {
    // Only the first call allocates; later calls keep the text already set.
    if (!g_workingDirectory) g_workingDirectory = ZVStrDup("assets/");
}

// Objects_Host must be filled in before this runs, because several of its functions are called
// directly between the blocks below. A new variable placed in the middle shifts the order of those
// that follow it.
void RegisterGlobalBuiltinVariables() {
    // Must be read before the first Add, or the boundary would count some of the global variables
    // too.
    GlobalVariables_Boundary = Variable_BuiltInCount;

    Add("argument_relative", GV_ArgumentRelative);
    Add("argument", GV_Argument, SV_Argument);
    AddArguments(std::make_integer_sequence<int, kArgumentSlots>());
    Add("argument_count", GV_ArgumentCount);

    Add("debug_mode", GV_DebugMode);
    Add("pointer_invalid", GV_PointerInvalid);
    Add("pointer_null", GV_PointerNull);
    Add("undefined", GV_Undefined);
    Add("NaN", GV_NaN);
    Add("infinity", GV_Infinity);

    // The room variables are added by the room code at this point, between the constants and the
    // score keeping.
    Objects_Host.RoomVariables_RegisterRooms();

    Add("score", GV_Score, SV_Score);
    Add("lives", GV_Lives, SV_Lives);
    Add("health", GV_Health, SV_Health);
    Add("show_score", GV_ShowScore, SV_ShowScore);
    Add("show_lives", GV_ShowLives, SV_ShowLives);
    Add("show_health", GV_ShowHealth, SV_ShowHealth);
    Add("caption_score", GV_CaptionScore, SV_CaptionScore);
    Add("caption_lives", GV_CaptionLives, SV_CaptionLives);
    Add("caption_health", GV_CaptionHealth, SV_CaptionHealth);

    Add("game_id", GV_GameId);
    Add("game_guid", GV_GameGuid);
    Add("game_display_name", GV_GameDisplayName);
    Add("game_project_name", GV_GameProjectName);
    Add("game_save_id", GV_GameSaveId);
    Add("working_directory", GV_WorkingDirectory);
    Add("temp_directory", GV_TempDirectory);
    Add("program_directory", GV_ProgramDirectory);

    Add("instance_count", GV_InstanceCount);
    Add("instance_id", GV_InstanceId);

    // Backgrounds come before views, and both come before the input variables.
    Objects_Host.RoomVariables_RegisterBackgrounds();
    Objects_Host.RoomVariables_RegisterViews();

    Add("mouse_x", GV_MouseX);
    Add("mouse_y", GV_MouseY);
    Add("mouse_button", GV_MouseButton, SV_MouseButton);
    Add("mouse_lastbutton", GV_MouseLastButton, SV_MouseLastButton);
    Add("keyboard_key", GV_KeyboardKey, SV_KeyboardKey);
    Add("keyboard_lastkey", GV_KeyboardLastKey, SV_KeyboardLastKey);
    Add("keyboard_lastchar", GV_KeyboardLastChar, SV_KeyboardLastChar);
    Add("keyboard_string", GV_KeyboardString, SV_KeyboardString);

    Add("cursor_sprite", GV_CursorSprite, SV_CursorSprite);
    Add("font_texture_page_size", GV_FontPageSize, SV_FontPageSize);
    Add("fps", GV_Fps);
    Add("fps_real", GV_FpsReal);
    Add("current_time", GV_CurrentTime);
    Add("current_year", GV_CurrentYear);
    Add("current_month", GV_CurrentMonth);
    Add("current_day", GV_CurrentDay);
    Add("current_weekday", GV_CurrentWeekday);
    Add("current_hour", GV_CurrentHour);
    Add("current_minute", GV_CurrentMinute);
    Add("current_second", GV_CurrentSecond);

    Add("event_type", GV_EventType);
    Add("event_number", GV_EventNumber);
    Add("event_object", GV_EventObject);
    Add("event_action", GV_Zero);
    Add("secure_mode", GV_Zero);
    Add("error_occurred", GV_ErrorOccurred, SV_ErrorOccurred);
    Add("error_last", GV_ErrorLast, SV_ErrorLast);
    Add("application_surface", GV_ApplicationSurface);

    // Runs last, after every variable of this function has been added.
    Objects_Host.Zuvo_Functions_InitVariables();
}

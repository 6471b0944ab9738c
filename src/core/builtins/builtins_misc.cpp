// The miscellaneous builtins: debug output and debug commands, variables by
// name, the self instance's alarms, the game speed and extension options;
// and the registrar of the group, which also registers the event, date,
// platform, debugger and GIF builtins that other files implement.
#include "core/builtins/builtins_misc.h"

#include <cstring>

#include "assets/assets.h"
#include "audio/audio.h"
#include "core/builtins/builtins_date.h"
#include "core/game_file.h"
#include "core/options.h"
#include "core/timeline.h"
#include "data/data.h"
#include "draw/draw.h"
#include "foundation/console.h"
#include "foundation/ini_file.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "gfx/gfx.h"
#include "io/io.h"
#include "objects/events.h"
#include "objects/instance.h"
#include "objects/objects.h"
#include "particles/particles.h"
#include "platform/platform.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "script/array.h"
#include "script/builtin_variables.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/text_form.h"
#include "script/value.h"
#include "script/variable_names.h"
#include "script/vm.h"


namespace {

// The instance registrar runs first: built-in ids below this are instance
// variables, the others global ones.
constexpr int32_t kInstanceBuiltinCount = 87;
// Debug text longer than this goes out in pieces of kDebugPiece bytes.
constexpr size_t kDebugWhole = 1024;
// A text of exactly 1024 bytes still goes out whole; one of 1025 becomes a piece of 1023 and a
// tail of 2.
constexpr size_t kDebugPiece = 1023;
constexpr int32_t kGlobalScope = VARIABLE_KIND_GLOBAL;  // -5: the global object in these builtins

// Frees what the result held before overwriting it, since the old value may own a string or an
// array. The new value is already computed by then, because it arrives as an argument.
void SetReal(RValue* result, double value) {
    RValue_Free(result);
    RValue_SetReal(result, value);
}

void SetUndefined(RValue* result) {
    RValue_Free(result);
    RValue_SetUndefined(result);
}

// Clears the result for a read straight into it.
void PrepareRead(RValue* result) {
    // Unset is the mark that UnsetToUndefined looks for afterwards, so the two belong on either
    // side of a read: if the read writes nothing, the mark is still there.
    RValue_Free(result);
    RValue_SetUnset(result);
}

// A read that found nothing reads as undefined.
void UnsetToUndefined(RValue* result) {
    if (result->kind == VALUE_UNSET) RValue_SetUndefined(result);
}

// A newer-format game sends its debug text to the remote debugger too.
bool DebuggerListens() { return Game_LayerEra && Game_DebuggerOff == 0; }

// The id of a name on an object: a built-in variable's registry index, else
// the object's slot for it + 100000 (created when asked), else -1.
int32_t NameId(ZVObjectBase* object, const char* name, bool create) {
    // The registry is asked first, so a built-in name always wins over a slot of the same name on
    // the object.
    const int32_t builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) return builtin;
    // With create false a lookup leaves no trace on the object; only the setters may add a slot.
    const int32_t slot = create ? Variable_FindOrAddSlot(object, name) : Variable_FindSlot(object, name);
    // Slot 0 becomes 100000 and slot 3 becomes 100003, which keeps slot ids clear of the registry
    // indices below 100000.
    return slot >= 0 ? slot + VARIABLE_ID_BASE : -1;
}

// Ids 0 to 86. Neither this test nor the next accepts -1 or a slot id, so a caller can tell all
// four cases apart.
bool IsInstanceBuiltin(int32_t id) { return id >= 0 && id < kInstanceBuiltinCount; }
bool IsGlobalBuiltin(int32_t id) { return id >= kInstanceBuiltinCount && id < VARIABLE_ID_BASE; }

// The instance of an instance id; negative ids and ids the map does not hold
// give none. The flags are not consulted.
CInstance* InstanceOfId(int32_t id) { return id >= 0 ? Instance_IdMap.Find(id) : nullptr; }

// Gives an empty text in place of null, so callers can hand the result straight to name lookups
// and strncmp.
const char* NameArgument(RValue* args, int index) {
    const char* name = ZVGetString(args, index);
    return name ? name : "";
}

}  // namespace

// ---------------------------------------------------------------- debug output

void F_ShowDebugMessage(RValue*, CInstance*, CInstance*, int, RValue* args) {
    const RValue* value = &args[0];
    char* made = nullptr;
    const char* text = "";
    // A string is printed from its own storage without a copy; any other kind is first written out
    // as text into a buffer that this function owns.
    if (RValue_Kind(value) == VALUE_STRING) {
        if (value->str && value->str->text) text = value->str->text;
    } else {
        int32_t capacity = 256;
        made = static_cast<char*>(ZVAlloc(static_cast<size_t>(capacity)));
        if (made) {
            // The buffer starts as an empty text, so it can be printed even if the conversion adds
            // nothing.
            made[0] = '\0';
            char* position = made;
            // The conversion receives the addresses of the buffer and its capacity and may replace
            // both, so text is taken from made only after the call.
            RValue_ToString(&position, &made, &capacity, value);
            text = made;
        }
    }

    // Cut by bytes; the stream still receives the whole text and one newline.
    const char* rest = text;
    size_t remaining = strlen(text);
    // 2500 bytes go out as 1023, 1023 and a tail of 454. The inner loop stops at 1023 or fewer, so
    // the tail holds at least one byte and carries the only newline.
    if (remaining > kDebugWhole) {
        while (remaining > kDebugPiece) {
            // The precision limits how much is read, as the piece has no terminator of its own;
            // printf formats take it as an int, hence the cast.
            MainConsole->Output("%.*s", static_cast<int>(kDebugPiece), rest);
            rest += kDebugPiece;
            remaining -= kDebugPiece;
        }
    }
    MainConsole->Output("%s\n", rest);

    // Sends text and not rest, which by now may point at the tail alone. Passing it through "%s"
    // keeps percent signs in the message from being read as a format.
    if (DebuggerListens()) Debug_LogEvent(1, "%s", text);
    // For a non-string value text points into made, so the buffer has to outlive the call to the
    // debugger.
    ZVFree(made);
}

// Bit 1 alone: the other overlays keep their state.
void F_ShowDebugOverlay(RValue*, CInstance*, CInstance*, int, RValue* args) {
    if (ZVGetBool(args, 0))
        DebugOverlay_Flags |= 2;
    else
        DebugOverlay_Flags &= ~2;
}

namespace {

// Each count is fetched as its line is printed. The lines all use %d, so a count added here must
// be an int or be cast to one.
void PrintResourceCounts() {
    MainConsole->Output("Resource Counts\n");
    MainConsole->Output("DS Lists: %d\n", DS_CountLists());
    MainConsole->Output("DS Maps: %d\n", DS_CountMaps());
    MainConsole->Output("DS Queues: %d\n", DS_CountQueues());
    MainConsole->Output("DS Grids: %d\n", DS_CountGrids());
    MainConsole->Output("DS Priority: %d\n", DS_CountPriorities());
    MainConsole->Output("DS Stacks: %d\n", DS_CountStacks());
    MainConsole->Output("MP Grids: %d\n", MPGrid_CountUsed());
    MainConsole->Output("Instances: %d\n", Room_ActiveInstanceCount());
    MainConsole->Output("Sprites: %d\n", Sprite_CountUsed());
    MainConsole->Output("Surfaces: %d\n", Surface_Count);
    MainConsole->Output("Paths: %d\n", Path_CountUsed());
    MainConsole->Output("Buffers: %d\n", Buffer_CountUsed());
    MainConsole->Output("Fonts: %d\n", Font_CountUsed());
    MainConsole->Output("Rooms: %d\n", Room_CountUsed());
    MainConsole->Output("Timelines: %d\n", TimeLine_CountUsed());
    MainConsole->Output("Audio Emitters: %d\n", AudioEmitter_CountUsed());
    MainConsole->Output("Particle Systems: %d\n", ParticleSystem_CountUsed());
    MainConsole->Output("Particle Types: %d\n", ParticleType_CountUsed());
    MainConsole->Output("Particle Emitters: %d\n", ParticleEmitter_Count);
}

// Nothing marks a word that is recognised but has no action; matching it still ends the search.
enum class DebugCommand {
    DumpMemory,
    Nothing,
    BadRefsIgnore,
    BadRefsCrash,
    MultithreadGCOn,
    MultithreadGCOff,
    ResourceCounts,
};

// Matched by their first bytes, in this order: a text that merely begins
// with a command word (or with enough of it) is that command.
struct DebugCommandEntry {
    const char* word;
    // How many leading bytes must agree, case included. It may be shorter than the word:
    // DumpMemory needs only "DumpMe", and MultithreadGCOff needs "MultithreadGCOf", which is
    // enough to tell it from MultithreadGCOn.
    size_t compared;
    DebugCommand command;
};
// No compared prefix is the beginning of another, so a text can match one entry at most. A new
// entry should keep to that, or its place in the table starts to matter.
const DebugCommandEntry kDebugCommands[] = {
    {"DumpMemory", 6, DebugCommand::DumpMemory},
    {"CheckGLError", 12, DebugCommand::Nothing},
    {"VMTraceOn", 9, DebugCommand::Nothing},
    {"VMTraceOff", 10, DebugCommand::Nothing},
    {"VMBadRefsIgnore", 15, DebugCommand::BadRefsIgnore},
    {"VMBadRefsCrash", 14, DebugCommand::BadRefsCrash},
    {"MultithreadGCOn", 15, DebugCommand::MultithreadGCOn},
    {"MultithreadGCOff", 15, DebugCommand::MultithreadGCOff},
    {"OutputDebugOn", 13, DebugCommand::Nothing},
    {"OutputDebugOff", 14, DebugCommand::Nothing},
    {"BreakOnError", 12, DebugCommand::Nothing},
    {"ResourceCounts", 14, DebugCommand::ResourceCounts},
};

}  // namespace

void F_DebugEvent(RValue*, CInstance*, CInstance*, int, RValue* args) {
    const char* text = NameArgument(args, 0);
    // Recorded before the search, so a text that is no command still reaches the memory manager's
    // log of events.
    MemoryManager::TrackEvent("%s", text);
    for (const DebugCommandEntry& entry : kDebugCommands) {
        // A text shorter than the compared length cannot match, as strncmp stops at its
        // terminator: "VMTrace" and the empty text select nothing.
        if (strncmp(text, entry.word, entry.compared) != 0) continue;
        switch (entry.command) {
        case DebugCommand::DumpMemory: MemoryManager::DumpMemory(); break;
        case DebugCommand::BadRefsIgnore: VM_IgnoreBadRefs = true; break;
        case DebugCommand::BadRefsCrash: VM_IgnoreBadRefs = false; break;
        case DebugCommand::MultithreadGCOn: GC_WorkerThreadRequested = true; break;
        case DebugCommand::MultithreadGCOff: GC_WorkerThreadRequested = false; break;
        case DebugCommand::ResourceCounts: PrintResourceCounts(); break;
        case DebugCommand::Nothing: break;
        }
        // Leaves the loop after the first match; the breaks inside the switch only leave the
        // switch.
        break;
    }
    // The text is data for the debugger, never a format.
    if (DebuggerListens()) Debug_LogEvent(1, "%s", text);
}

// ---------------------------------------------------------------- alarms

// Both act on the calling instance; indices outside 0 to 11 are ignored.
void F_AlarmSet(RValue*, CInstance* self, CInstance*, int, RValue* args) {
    const int32_t index = ZVGetInt32(args, 0);
    const int32_t value = ZVGetInt32(args, 1);
    if (self) self->SetAlarm(index, value);
}

void F_AlarmGet(RValue* result, CInstance* self, CInstance*, int, RValue* args) {
    const int32_t index = ZVGetInt32(args, 0);
    // Without a calling instance the answer is -1.
    SetReal(result, self ? self->GetAlarm(index) : -1);
}

// ---------------------------------------------------------------- variables by name

void F_VariableGlobalExists(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // Looks the name up without creating it, so asking about a variable never brings it into
    // being.
    const int32_t id = NameId(Global_Object, NameArgument(args, 0), false);
    bool exists = false;
    // A name such as one with id 20 belongs to instances, so it does not exist as a global even
    // though the registry knows it.
    if (id >= 0 && !IsInstanceBuiltin(id)) {
        RValue value;
        RValue_SetUnset(&value);
        // Both conditions are needed: the read must succeed and must leave a value. A slot that
        // was added but never given a value counts as absent.
        exists = Variable_GetBySlot(Global_Object, id, ARRAY_NO_INDEX, &value) && value.kind != VALUE_UNSET;
        RValue_Free(&value);
    }
    RValue_Free(result);
    RValue_SetBool(result, exists);
}

void F_VariableGlobalGet(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = NameId(Global_Object, NameArgument(args, 0), false);
    // An unknown name and an instance built-in both read as undefined, with no error raised.
    if (id < 0 || IsInstanceBuiltin(id)) {
        SetUndefined(result);
        return;
    }
    PrepareRead(result);
    // Global built-ins are read through the general object accessor, ordinary slots through the
    // one for globals. Both take the id in the same form, with 100000 already added for a slot.
    if (IsGlobalBuiltin(id))
        Variable_GetBySlot(Global_Object, id, ARRAY_NO_INDEX, result);
    else
        Variable_Global_GetBySlot(id, ARRAY_NO_INDEX, result);
    UnsetToUndefined(result);
}

void F_VariableGlobalSet(RValue*, CInstance*, CInstance*, int, RValue* args) {
    const char* name = NameArgument(args, 0);
    const int32_t builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) {
        // A built-in name ends here either way. One that belongs to instances is dropped silently,
        // and no global slot of that name is created beside it.
        if (!IsInstanceBuiltin(builtin)) Variable_SetBySlot(Global_Object, builtin, ARRAY_NO_INDEX, &args[1]);
        return;
    }
    // The first assignment to a new name creates its slot; slot 7 is then written under id 100007.
    const int32_t slot = Variable_FindOrAddSlot(Global_Object, name);
    if (slot >= 0) Variable_Global_SetBySlot(slot + VARIABLE_ID_BASE, ARRAY_NO_INDEX, &args[1]);
}

void F_VariableInstanceExists(RValue* result, CInstance* self, CInstance* other, int, RValue* args) {
    const int32_t target = ZVGetInt32(args, 0);
    const char* name = NameArgument(args, 1);
    bool exists = false;
    InstanceIterator walk;
    // The target goes through the iterator together with self and other, so it can stand for
    // several instances. The answer is true as soon as one of them has the variable.
    InstanceIterator::Start(&walk, target, self, other, 0);
    // exists is tested before the next instance is fetched, so the walk ends at the first hit.
    for (CInstance* instance; !exists && (instance = InstanceIterator::Current(&walk)) != nullptr;
         InstanceIterator::Next(&walk)) {
        if (instance->i_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) continue;
        // Looked up anew for each instance, because a slot belongs to the object it was found on.
        const int32_t id = NameId(instance, name, false);
        if (id < 0) continue;
        RValue value;
        RValue_SetUnset(&value);
        Variable_GetBySlot(instance, id, ARRAY_NO_INDEX, &value);
        exists = value.kind != VALUE_UNSET;
        // Released on each pass, before the walk moves on, since the read may have left a string
        // or an array in it.
        RValue_Free(&value);
    }
    RValue_Free(result);
    RValue_SetBool(result, exists);
}

void F_VariableInstanceGet(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // Takes an instance id only, unlike variable_instance_exists, which walks a target. A
    // destroyed or deactivated instance that the map still holds can be read here, though the
    // exists test skips it.
    CInstance* instance = InstanceOfId(ZVGetInt32(args, 0));
    const char* name = NameArgument(args, 1);
    const int32_t id = instance ? NameId(instance, name, false) : -1;
    if (id < 0) {
        SetUndefined(result);
        return;
    }
    PrepareRead(result);
    Variable_GetBySlot(instance, id, ARRAY_NO_INDEX, result);
    UnsetToUndefined(result);
}

void F_VariableInstanceSet(RValue*, CInstance*, CInstance*, int, RValue* args) {
    CInstance* instance = InstanceOfId(ZVGetInt32(args, 0));
    if (!instance) return;
    // Passing true lets a set add a variable the instance did not have; the missing instance has
    // to be ruled out first, as the slot is created on it.
    const int32_t id = NameId(instance, NameArgument(args, 1), true);
    if (id >= 0) Variable_SetBySlot(instance, id, ARRAY_NO_INDEX, &args[2]);
}

namespace {

// The object these two builtins list: the global object for -5, an
// instance for an id the map holds, else none.
ZVObjectBase* NamedObject(int32_t id, int32_t* scope) {
    if (id == kGlobalScope) {
        *scope = VARIABLE_KIND_GLOBAL;
        return Global_Object;
    }
    *scope = VARIABLE_KIND_INSTANCE;
    return InstanceOfId(id);
}

}  // namespace

// Every slot that exists is listed, set or not, in the order of the
// property hash's entry table; built-in variables are not.
void F_VariableInstanceGetNames(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    int32_t scope = 0;
    ZVObjectBase* object = NamedObject(ZVGetInt32(args, 0), &scope);
    RValue_Free(result);
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    result->arr = RefArray_Create(result);
    // Without an object or a property hash the result stays an empty array, where
    // variable_instance_names_count answers -1.
    if (!object || !object->m_propertyHash || !result->arr) return;

    const ZVPropertyHash* hash = object->m_propertyHash;
    const int32_t used = hash->Used();
    // With 5 entries this touches index 4 first, so the writes to 0 to 4 below find the row
    // already long enough.
    if (used > 0) Array_GetElementForWrite(result, used - 1);  // the row grows once
    int32_t count = 0;
    // Size counts the places in the table and Used the filled ones, so empty places are passed
    // over and the scan stops once every entry has been listed.
    for (int i = 0; i < hash->Size() && count < used; ++i) {
        const ZVPropertyHash::Element* entry = hash->SlotAt(i);
        if (!entry) continue;
        RValue name;
        name.flags = 0;
        // The entry's key is a bare slot number; adding the base turns it into the id that the
        // name lookup expects, and scope says whether it is a global or an instance name.
        RValue_InitString(&name, Variable_GetName(nullptr, scope, entry->key + VARIABLE_ID_BASE));
        Array_SetValue(result, &name, count++);
        RValue_Free(&name);
    }
}

void F_VariableInstanceNamesCount(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    int32_t scope = 0;
    ZVObjectBase* object = NamedObject(ZVGetInt32(args, 0), &scope);
    // A hash with no entries gives 0; -1 is kept for an object that is missing or has no hash.
    SetReal(result, object && object->m_propertyHash ? object->m_propertyHash->Used() : -1);
}

// ---------------------------------------------------------------- game speed

// The unit: 0 frames per second, 1 microseconds per frame.
void F_GameSetSpeed(RValue*, CInstance*, CInstance*, int, RValue* args) {
    const double value = ZVGetReal(args, 0);
    const int32_t unit = ZVGetInt32(args, 1);
    if (value < 0) {
        Error_Show("game_set_speed() - game time can't run backwards", false);
        return;
    }
    // Tested before the unit, so 0 means free running in either unit and the division below never
    // sees a zero.
    if (value == 0) {
        Game_FrameTimer.SetFPS(0);  // free running: the main loop no longer waits
    } else if (unit == 1) {
        // 20000 microseconds per frame becomes 50 frames per second. A non-zero value with a unit
        // other than 0 or 1 leaves the speed as it was.
        Game_FrameTimer.SetFPS(1000000.0 / value);
    } else if (unit == 0) {
        Game_FrameTimer.SetFPS(value);
    }
}

void F_GameGetSpeed(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t unit = ZVGetInt32(args, 0);
    // Free running reads as 0 in both units. Written as a negated comparison, the test also
    // catches NaN, and it keeps a zero rate out of the division.
    if (!(Game_FrameTimer.targetRate > 0)) {
        SetReal(result, 0.0);
        return;
    }
    const double rate = Game_FrameTimer.GetFPS();
    // Any unit but 0 is answered in microseconds, so a rate of 50 gives 20000; the setter is
    // stricter and acts on 0 and 1 only.
    SetReal(result, unit == 0 ? rate : 1000000.0 / rate);
}

// ---------------------------------------------------------------- extension options

void F_ExtensionGetString(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // The result becomes a string before anything can fail, and both error returns leave it at
    // that.
    ZVCreateString(result, nullptr);
    if (argc != 2) {
        Error_ReportRuntime("extension_get_string() - should be passed two parameters", false);
        return;
    }
    const char* extension = NameArgument(args, 0);
    const char* option = NameArgument(args, 1);
    // The null test must come first, as a game may run without an options file. Both cases report
    // the same error.
    if (!Game_OptionsIni || !Game_OptionsIni->FindSection(extension)) {
        Error_ReportRuntime("extension_get_string() - Extension not found, extension name not listed with options",
                            false);
        return;
    }
    ZVCreateString(result, Game_OptionsIni->ReadString(extension, option, "<none>"));
}

// ---------------------------------------------------------------- registration

void Function_Misc_Init() {
    // The last argument is the number of arguments a script passes. Most functions above read args
    // without looking at argc, so this count and the function body have to change together.
    Function_Add("event_inherited", F_EventInherited, 0);
    Function_Add("event_perform", F_EventPerform, 2);
    Function_Add("event_user", F_EventUser, 1);
    Function_Add("event_perform_object", F_EventPerformObject, 3);
    // In a sandboxed game these names are not registered at all, rather than registered and
    // refused.
    if (!Game_Sandboxed) {
        Function_Add("external_define", F_ExternalDefine, FUNCTION_ANY_ARGS);
        Function_Add("external_call", F_ExternalCall, FUNCTION_ANY_ARGS);
        Function_Add("external_free", F_ExternalFree, 1);
        Function_Add("external_define0", F_ExternalDefine0, 3);
        Function_Add("external_call0", F_ExternalCall0, 1);
        Function_Add("external_define1", F_ExternalDefine1, 4);
        Function_Add("external_call1", F_ExternalCall1, 2);
        Function_Add("external_define2", F_ExternalDefine2, 5);
        Function_Add("external_call2", F_ExternalCall2, 3);
        Function_Add("external_define3", F_ExternalDefine3, 6);
        Function_Add("external_call3", F_ExternalCall3, 4);
        Function_Add("external_define4", F_ExternalDefine4, 7);
        Function_Add("external_call4", F_ExternalCall4, 5);
        // Up to four arguments the define form takes 3 plus that number; from five on it takes 3.
        // The call form always takes one more than the number in its name.
        Function_Add("external_define5", F_ExternalDefine5, 3);
        Function_Add("external_call5", F_ExternalCall5, 6);
        Function_Add("external_define6", F_ExternalDefine6, 3);
        Function_Add("external_call6", F_ExternalCall6, 7);
        Function_Add("external_define7", F_ExternalDefine7, 3);
        Function_Add("external_call7", F_ExternalCall7, 8);
        Function_Add("external_define8", F_ExternalDefine8, 3);
        Function_Add("external_call8", F_ExternalCall8, 9);
    }
    Function_Add("window_handle", F_WindowHandle, 0);
    Function_Add("window_device", F_WindowDevice, 0);
    Function_Add("show_debug_message", F_ShowDebugMessage, 1);
    Function_Add("show_debug_overlay", F_ShowDebugOverlay, 1);
    Function_Add("debug_event", F_DebugEvent, 1);
    Function_Add("debug_get_callstack", F_DebugGetCallstack, 0);
    Function_Add("set_program_priority", F_SetProgramPriority, 1);
    Function_Add("set_application_title", F_SetApplicationTitle, 1);
    if (Game_LayerEra) {
        Function_Add("gif_add_surface", F_GifAddSurface, 3);
        Function_Add("gif_save", F_GifSave, 2);
        Function_Add("gif_save_buffer", F_GifSaveBuffer, 1);
        Function_Add("gif_open", F_GifOpen, FUNCTION_ANY_ARGS);
    }
    Function_Add("alarm_set", F_AlarmSet, 2);
    Function_Add("alarm_get", F_AlarmGet, 1);
    Function_Add("variable_global_exists", F_VariableGlobalExists, 1);
    Function_Add("variable_global_get", F_VariableGlobalGet, 1);
    Function_Add("variable_global_set", F_VariableGlobalSet, 2);
    Function_Add("variable_instance_exists", F_VariableInstanceExists, 2);
    Function_Add("variable_instance_get", F_VariableInstanceGet, 2);
    Function_Add("variable_instance_set", F_VariableInstanceSet, 3);
    Function_Add("variable_instance_get_names", F_VariableInstanceGetNames, 1);
    Function_Add("variable_instance_names_count", F_VariableInstanceNamesCount, 1);
    Function_Add("clipboard_has_text", F_ClipboardHasText, 0);
    Function_Add("clipboard_set_text", F_ClipboardSetText, 1);
    Function_Add("clipboard_get_text", F_ClipboardGetText, 0);
    // Adds the whole date group at this point of the order, between the clipboard and the game
    // speed builtins.
    Date_RegisterFunctions();
    Function_Add("game_set_speed", F_GameSetSpeed, 2);
    Function_Add("game_get_speed", F_GameGetSpeed, 1);
    Function_Add("extension_get_string", F_ExtensionGetString, 2);
}

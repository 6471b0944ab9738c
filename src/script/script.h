// Services of the script runtime that the runner core calls at start-up,
// game start and shutdown, the instance state the interpreter reads directly,
// and the table of what the script runtime asks of the subsystems above it
// (ScriptHost).
#pragma once
#include <cstdint>

#include "foundation/hash_map.h"
#include "runtime/service.h"
#include "script/value.h"

class CInstance;
class ZVObjectBase;

// Built-in constants: registers them, then the platform's ("os_", "device_",
// ...; "dll_cdecl" and "dll_stdcall" are left out while sandboxed); empties
// the table at shutdown.
void Code_Constant_Init();
void Code_Constant_Shutdown();
// Defines every option constant of the options chunk, by name, in order;
// false at the first invalid name.
bool Code_Constant_Prepare();

// Built-in variable registry: starts an empty registry and runs the instance
// and global registrars; frees every entry's name, empties the registry and
// frees the global marks; allocates count zeroed global marks (the game
// start uses 10000).
void Variable_BuiltIn_Init();
void Variable_BuiltIn_Free();
void Variable_Global_AllocMarks(int count);

// Builtin function table: freed at shutdown (count and capacity 0).
void Function_Free();
// Registers the math, type-test, array and random builtins.
void Function_Math_Init();

// Garbage collection of script objects and the script object library are
// active (a header flag of the game data file).
extern bool Game_CollectorOn;
// Collector shutdown: retire every object, then reset the generations.
void GC_FreeAll();
void GC_Reset();
// The collector's worker thread, started with the global object (collector
// on); a second start does nothing.
void GC_StartThread();
// Puts the global object in the oldest generation, where it is a root of
// every collection of that generation (collector on).
void GC_EnterOldestGeneration(ZVObjectBase* object);
// The collector's share of a frame step: one generational collection.
void GC_Step();
// A full collection. With null: marks everything reachable and retires the
// rest (the game's end). With an object: only marks, and answers whether that
// object was left unmarked.
bool GC_MarkAndSweep(ZVObjectBase* object);
// The requested value of freeing on the worker thread (initially on); the
// next collection takes it over.
extern bool GC_WorkerThreadRequested;
// The container stack: code that stores values into an object through the
// generic value copy pushes the object first, so that the write barrier
// knows the container. Pushes are ignored while the collector is off.
void GC_PushRoot(ZVObjectBase* object);
void GC_PopRoot();
// The top of the container stack, null when it is empty.
ZVObjectBase* GC_TopRoot();
// Records that container now holds a reference to object.
void GC_WriteBarrier(ZVObjectBase* container, ZVObjectBase* object);
// Takes the object out of the remembered sets before code frees it directly
// (ZVObjectBase_Free does this itself).
void GC_ForgetObject(ZVObjectBase* object);
// What the collector's root walkers call for each object they hold.
typedef void (*GCRootVisitor)(ZVObjectBase* object, void* context);

// Deletes every script and frees the script table (shutdown).
void Script_Shutdown();

// Fatal error from anywhere (printf-style).
void ZVError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Shows an error report; returns whether it was treated as fatal.
bool Error_Show(const char* text, bool fatal);
// Set once a fatal error has been shown; further errors are not shown.
extern bool Error_FatalShown;

// Room instances have ids from here on; a smaller id that is not negative
// names an object.
constexpr int32_t INSTANCE_ID_BASE = 100000;

// The instance record as the interpreter reads it: the instance of an id in
// the id map (null when none), whether it is neither destroyed nor
// deactivated, whether it is destroyed, its id and its object index.
CInstance* Instance_Find(int32_t id);
bool Instance_IsActive(const CInstance* instance);
bool Instance_IsDestroyed(const CInstance* instance);
int32_t Instance_Id(const CInstance* instance);
int32_t Instance_ObjectIndex(const CInstance* instance);
// Instance id -> instance, 512 buckets chosen by id & mask. The room flow and
// the instance commands keep it; the interpreter reads it on every instance
// lookup.
extern CChainedHash<CInstance> Instance_IdMap;

// The walk over the instances that an id addresses: -1 self, -2 other, -3
// every active instance of the room, 100000 or more one instance id, any other
// value an object index with its descendants (its own instance list, then two
// further instance lists). The walk itself belongs to the instance lists'
// owner (ScriptHost).
struct InstanceIterator {
    void* walk[6];  // walk state, kept by the instance lists' owner
    static void Start(InstanceIterator* iterator, int32_t id, CInstance* self, CInstance* other, int flags);
    // The current instance, null when the walk is over.
    static CInstance* Current(InstanceIterator* iterator);
    static void Next(InstanceIterator* iterator);
};

// The with-instance list: the instances a with-block selects are gathered
// here, in selection order and each at most once, then drained into the
// block's record. It is empty between with-blocks. Main thread only.
// Unlinks every instance and empties the list.
void WithList_Clear();
// Moves the instance to the tail (appending it when absent); true when it was
// in the list before.
bool WithList_MoveToTail(CInstance* instance);
// Takes the instance out of the list when it is in it.
void WithList_Remove(CInstance* instance);
int WithList_Count();
// Empties the list into output: for each instance, head to tail, the
// previously visited one is written (null first) and the instance becomes
// *currentInstance. The output ends as null followed by all but the last
// instance, and *currentInstance is the last. Returns the end of the output.
CInstance** WithList_Drain(CInstance** output, CInstance** currentInstance);

// The event being performed (reports name it); the event dispatch sets them.
extern int32_t Event_CurrentObject;  // object, or timeline index for a timeline moment
extern int32_t Event_CurrentType;    // kind; 100000 timeline moment, -1 shader, -2 room creation code
extern int32_t Event_CurrentNumber;  // subtype; the time step of a timeline moment
extern int32_t Event_CurrentAction;  // action number within the event

// Script exceptions. Finds the nearest try entry (returning from script calls
// on the way) and sets VM_PendingException for it; without one, clears the
// flag and reports "Unable to find a handler for exception %s\n%s\n".
void JS_Throw(const RValue* value);
// Try entries of the current call record.
void JS_TryPush(int32_t catchOffset, int32_t finallyOffset);
void JS_TryPop();

// The profiler's active flag (the profiler sets it); callers test it before
// opening a zone through ScriptHost.
extern bool Profiler_Active;

// The modal error form: shows the text; the answer (1 aborts). Shown by the
// platform (ScriptHost).
struct ErrorForm {
    static int ShowModal(const char* text, bool abortFlag);
};

// What the interpreter asks of the runtime above it: names of assets,
// objects, rooms and timelines, the script object library, extensions,
// events, the debugger, the profiler and the collector's roots.
struct ScriptHost {
    // --- objects
    // Objects: whether the index names one; its name ("<undefined>" when there
    // is no such object, null for a present object without a name); the index
    // of the object of that name, -1 when none.
    Service<bool(int32_t)> Object_Exists{"ScriptHost.Object_Exists"};
    Service<const char*(int32_t)> Object_Name{"ScriptHost.Object_Name"};
    Service<int(const char*)> Object_Find{"ScriptHost.Object_Find"};
    // The registrars of the instance and the global built-in variables.
    Service<void()> RegisterInstanceBuiltinVariables{"ScriptHost.RegisterInstanceBuiltinVariables"};
    Service<void()> RegisterGlobalBuiltinVariables{"ScriptHost.RegisterGlobalBuiltinVariables"};
    // InstanceIterator's walk: start, current instance (null at the end), next.
    Service<void(InstanceIterator*, int32_t, CInstance*, CInstance*, int)> InstanceIterator_Start{
        "ScriptHost.InstanceIterator_Start"};
    Service<CInstance*(InstanceIterator*)> InstanceIterator_Current{"ScriptHost.InstanceIterator_Current"};
    Service<void(InstanceIterator*)> InstanceIterator_Next{"ScriptHost.InstanceIterator_Next"};
    // The text naming an event kind and number (valid until the next call).
    Service<const char*(int32_t, int32_t)> Event_Description{"ScriptHost.Event_Description"};
    // "game_end": with an argument its first value becomes the exit code;
    // then, unless the game is already ending, runs the game-end code and
    // requests the end of the game. Called with (0, null) to end a game
    // instead of the process.
    Service<void(int, RValue*)> F_GameEnd{"ScriptHost.F_GameEnd"};
    // Paths: the index of the path of that name, -1 when none.
    Service<int(const char*)> Path_Find{"ScriptHost.Path_Find"};
    // Collector roots of instance-reference mode: the objects its instances
    // hold outside their own properties.
    Service<void(GCRootVisitor, void*)> Instance_VisitCollectorRoots{"ScriptHost.Instance_VisitCollectorRoots"};

    // --- rooms
    // The room's name; "<undefined>" for an index out of range or an empty slot.
    Service<const char*(int32_t)> Room_Name{"ScriptHost.Room_Name"};
    // The index of the room of that name, -1 when none.
    Service<int(const char*)> Room_Find{"ScriptHost.Room_Find"};
    // Collector roots: every instance of the current room's active and
    // inactive lists, the layer system's dummy instance and the camera
    // manager's script instance when they exist; nothing while no room is
    // current.
    Service<void(GCRootVisitor, void*)> Room_VisitCollectorRoots{"ScriptHost.Room_VisitCollectorRoots"};

    // --- data
    // -1, 0 or 1: how a orders against b, the comparison every data structure
    // makes. With report set, a text that does not convert raises the fatal
    // conversion error before the answer (1).
    Service<int(const RValue*, const RValue*, bool, double)> DS_CompareValues{"ScriptHost.DS_CompareValues"};
    // Collector roots: every object an object or accessor value held by a
    // map, list, stack, queue, grid or priority queue refers to, visited under
    // "DsMutex".
    Service<void(GCRootVisitor, void*)> DS_VisitCollectorRoots{"ScriptHost.DS_VisitCollectorRoots"};

    // --- jslib
    // The script object library: the ECMAScript-style conversions and
    // comparisons of the operators' alternative modes, property access on
    // objects, calls of callable values, and the throw of script exceptions.
    // Conversions return 0 on success, 1 when the value cannot be converted
    // and 2 when a script exception was raised meanwhile (VM_PendingException
    // set). F_JS_ToNumber is the script runtime's own (number_parse.h).
    // hint: 0 number, 1 string.
    Service<int(RValue*, const RValue*, int)> F_JS_ToPrimitive{"ScriptHost.F_JS_ToPrimitive"};
    Service<int(RValue*, const RValue*)> F_JS_ToString{"ScriptHost.F_JS_ToString"};
    Service<int(RValue*, const RValue*)> F_JS_ToInt32{"ScriptHost.F_JS_ToInt32"};
    Service<int(RValue*, const RValue*)> F_JS_ToUint32{"ScriptHost.F_JS_ToUint32"};
    Service<int(RValue*, const RValue*)> F_JS_ToObject{"ScriptHost.F_JS_ToObject"};
    // Numbers are true when not zero and not NaN, strings when not empty,
    // objects true, undefined and null false; other kinds report through
    // ZVError.
    Service<bool(const RValue*)> JS_ToBoolean{"ScriptHost.JS_ToBoolean"};
    // x < y: out is undefined (a NaN took part) or the number 1 or 0.
    Service<int(RValue*, const RValue*, const RValue*, bool)> JS_RelationalCompare{"ScriptHost.JS_RelationalCompare"};
    // x == y: out's payload is 1 or 0.
    Service<int(RValue*, const RValue*, const RValue*)> JS_LooseEquals{"ScriptHost.JS_LooseEquals"};
    Service<bool(const RValue*, const RValue*)> JS_StrictEquals{"ScriptHost.JS_StrictEquals"};
    // Looks a property up through the object and its prototypes; result stays
    // unset when none gives a value.
    Service<void(ZVObjectBase*, RValue*, const char*)> JS_GetProperty{"ScriptHost.JS_GetProperty"};
    // Properties by name: get through the prototypes (result unset when
    // none), put, and whether a put is allowed.
    Service<void(ZVObjectBase*, RValue*, const char*)> JS_GetNamedProperty{"ScriptHost.JS_GetNamedProperty"};
    Service<void(ZVObjectBase*, const RValue*, const char*, int)> JS_PutNamedProperty{"ScriptHost.JS_PutNamedProperty"};
    Service<bool(ZVObjectBase*, const char*)> JS_CanPut{"ScriptHost.JS_CanPut"};
    // Element read of an "Array" object.
    Service<void(ZVObjectBase*, int32_t, RValue*)> JS_ArrayGetElement{"ScriptHost.JS_ArrayGetElement"};
    // The property cell of a slot id on the object itself (no cell is made),
    // or along its prototype chain.
    Service<RValue*(ZVObjectBase*, int32_t)> JS_OwnPropertyCell{"ScriptHost.JS_OwnPropertyCell"};
    Service<RValue*(ZVObjectBase*, int32_t)> JS_PropertyCell{"ScriptHost.JS_PropertyCell"};
    // The arguments object of a call.
    Service<int(RValue*, ZVObjectBase*, int, RValue*, int)> JS_MakeArgumentsObject{"ScriptHost.JS_MakeArgumentsObject"};
    Service<bool(const RValue*)> JS_IsCallable{"ScriptHost.JS_IsCallable"};
    // Calls a callable value with object as self; result may be null. 1
    // without calling when the value is not callable.
    Service<int(ZVObjectBase*, RValue*, RValue*, int, RValue*)> JS_Call{"ScriptHost.JS_Call"};
    // Runs the getter (with object as this) or the setter of an accessor pair.
    Service<void(ZVObjectBase*, RValue*, RValue*)> JS_Accessor_Get{"ScriptHost.JS_Accessor_Get"};
    Service<void(ZVObjectBase*, const RValue*, RValue*)> JS_Accessor_Set{"ScriptHost.JS_Accessor_Set"};
    // Frees a compiled regular expression or its study data.
    Service<void(void*)> JS_RegExpFree{"ScriptHost.JS_RegExpFree"};
    // Collector roots the library holds (its prototypes and constructors),
    // and their release at shutdown (the Object and Function prototypes and
    // the cached slot id of "length" are forgotten).
    Service<void(GCRootVisitor, void*)> ScriptObjects_VisitCollectorRoots{
        "ScriptHost.ScriptObjects_VisitCollectorRoots"};
    Service<void()> ScriptObjects_ForgetRoots{"ScriptHost.ScriptObjects_ForgetRoots"};
    // Exceptions: an error object of that class holding the message is thrown.
    Service<void(const char*)> JS_ThrowTypeError{"ScriptHost.JS_ThrowTypeError"};
    Service<void(const char*)> JS_ThrowReferenceError{"ScriptHost.JS_ThrowReferenceError"};

    // --- assets and gfx
    // The index of the asset of that name, -1 when there is none.
    Service<int(const char*)> Sprite_Find{"ScriptHost.Sprite_Find"};
    Service<int(const char*)> Background_Find{"ScriptHost.Background_Find"};
    Service<int(const char*)> Font_Find{"ScriptHost.Font_Find"};
    Service<int(const char*)> Shader_FindByName{"ScriptHost.Shader_FindByName"};

    // --- audio
    // The index of the sound of that name, -1 when there is none: the legacy
    // sound layer, and the audio engine (last match).
    Service<int(const char*)> Sound_Find{"ScriptHost.Sound_Find"};
    Service<int(const char*)> Audio_FindSound{"ScriptHost.Audio_FindSound"};

    // --- input
    // Clears all keyboard and mouse state.
    Service<void()> IO_Clear{"ScriptHost.IO_Clear"};

    // --- platform
    // Registers the platform constants through Code_Constant_AddReal; called
    // last by Code_Constant_Init.
    Service<void()> Platform_RegisterConstants{"ScriptHost.Platform_RegisterConstants"};
    // Extension functions: the id of a function of that name (-1 when none),
    // its argument count (-100 when there is none), and a call of function id
    // with the arguments.
    Service<int(const char*)> Extension_FindFunction{"ScriptHost.Extension_FindFunction"};
    Service<int(int)> Extension_GetArgCount{"ScriptHost.Extension_GetArgCount"};
    Service<void(int32_t, int, RValue*, RValue*)> Extension_Call{"ScriptHost.Extension_Call"};
    // ErrorForm::ShowModal.
    Service<int(const char*, bool)> ErrorForm_ShowModal{"ScriptHost.ErrorForm_ShowModal"};

    // --- io
    // The profiler's zones (kind 0 a builtin, 1 a code object, by index);
    // opened only while Profiler_Active.
    Service<void(int32_t, int32_t)> Profiler_Push{"ScriptHost.Profiler_Push"};
    Service<void()> Profiler_Pop{"ScriptHost.Profiler_Pop"};

    // --- core
    // A game that cannot go on: a game launched by another game ends (and the
    // caller returns); any other runner exits with status 1.
    Service<void()> EndOrExit{"ScriptHost.EndOrExit"};
    // Timelines: the index of the timeline of that name (-1 when none), and
    // the name of a timeline index.
    Service<int(const char*)> TimeLine_Find{"ScriptHost.TimeLine_Find"};
    Service<const char*(int32_t)> TimeLine_Name{"ScriptHost.TimeLine_Name"};
    // Remote debugger: whether one is connected; waits while it holds the
    // game paused; tells it the game stopped (how: 1 a breakpoint
    // instruction).
    Service<bool()> Debug_IsConnected{"ScriptHost.Debug_IsConnected"};
    Service<void()> Debug_WaitWhilePaused{"ScriptHost.Debug_WaitWhilePaused"};
    // Serves the debugger while it holds the game's start-up (when armed).
    Service<void()> Debug_StartUpWait{"ScriptHost.Debug_StartUpWait"};
    Service<void(int)> Debug_NotifyStopped{"ScriptHost.Debug_NotifyStopped"};
    // The text of the runtime error that paused the game, sent once with the
    // paused VM state; null drops it.
    Service<void(const char*)> Debug_SetMessage{"ScriptHost.Debug_SetMessage"};
    // An instance that stands in for self and other while an expression is
    // evaluated with no code running (made on first use, never in a room).
    Service<CInstance*()> Debug_StandInInstance{"ScriptHost.Debug_StandInInstance"};
};
extern ScriptHost Script_Host;

inline void InstanceIterator::Start(InstanceIterator* iterator, int32_t id, CInstance* self, CInstance* other,
                                    int flags) {
    Script_Host.InstanceIterator_Start(iterator, id, self, other, flags);
}
inline CInstance* InstanceIterator::Current(InstanceIterator* iterator) {
    return Script_Host.InstanceIterator_Current(iterator);
}
inline void InstanceIterator::Next(InstanceIterator* iterator) { Script_Host.InstanceIterator_Next(iterator); }


// Services of the script runtime that the runner core calls at start-up,
// game start and shutdown, and the services the script runtime asks of the
// subsystems above it (the sections headed "Provided by").
#pragma once
#include <cstdint>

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

// --- Provided by objects
// Objects: whether the index names one; its name ("<undefined>" when there
// is no such object, null for a present object without a name); the index of
// the object of that name, -1 when none.
bool Object_Exists(int32_t index);
const char* Object_Name(int32_t index);
int Object_Find(const char* name);
// The registrars of the instance and the global built-in variables.
void RegisterInstanceBuiltinVariables();
void RegisterGlobalBuiltinVariables();

// The instance record as the interpreter reads it: the instance of an id in
// the id map (null when none), whether it is neither destroyed nor
// deactivated, whether it is destroyed, its id and its object index.
CInstance* Instance_Find(int32_t id);
bool Instance_IsActive(const CInstance* instance);
bool Instance_IsDestroyed(const CInstance* instance);
int32_t Instance_Id(const CInstance* instance);
int32_t Instance_ObjectIndex(const CInstance* instance);

// The walk over the instances that an id addresses: -1 self, -2 other, -3
// every active instance of the room, 100000 or more one instance id, any other
// value an object index with its descendants (its own instance list, then two
// further instance lists).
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

// The event being performed (reports name it).
extern int32_t Event_CurrentObject;  // object, or timeline index for a timeline moment
extern int32_t Event_CurrentType;    // kind; 100000 timeline moment, -1 shader, -2 room creation code
extern int32_t Event_CurrentNumber;  // subtype; the time step of a timeline moment
extern int32_t Event_CurrentAction;  // action number within the event
// The text naming an event kind and number (valid until the next call).
const char* Event_Description(int32_t kind, int32_t number);

// "game_end": with an argument its first value becomes the exit code; then,
// unless the game is already ending, runs the game-end code and requests the
// end of the game. Called with (0, null) to end a game instead of the process.
void F_GameEnd(int argc, RValue* args);

// Paths: the index of the path of that name, -1 when none.
int Path_Find(const char* name);

// Collector roots of instance-reference mode: the objects its instances hold
// outside their own properties.
void Instance_VisitCollectorRoots(GCRootVisitor visit, void* context);

// --- Provided by rooms
// The room's name; "<undefined>" for an index out of range or an empty slot.
const char* Room_Name(int32_t index);
// The index of the room of that name, -1 when none.
int Room_Find(const char* name);
// Collector roots: every instance of the current room's active and inactive
// lists, the layer system's dummy instance and the camera manager's script
// instance when they exist; nothing while no room is current.
void Room_VisitCollectorRoots(GCRootVisitor visit, void* context);

// --- Provided by data
// -1, 0 or 1: how a orders against b, the comparison every data structure
// makes. With report set, a text that does not convert raises the fatal
// conversion error before the answer (1).
int DS_CompareValues(const RValue* a, const RValue* b, bool report, double precision);
// Collector roots: every object an object or accessor value held by a map,
// list, stack, queue, grid or priority queue refers to, visited under
// "DsMutex".
void DS_VisitCollectorRoots(GCRootVisitor visit, void* context);

// --- Provided by jslib
// The script object library: the ECMAScript-style conversions and
// comparisons of the operators' alternative modes, property access on
// objects, calls of callable values, and the throw of script exceptions.
// Conversions return 0 on success, 1 when the value cannot be converted and
// 2 when a script exception was raised meanwhile (VM_PendingException set).
// F_JS_ToNumber is the script runtime's own (number_parse.h).
// hint: 0 number, 1 string.
int F_JS_ToPrimitive(RValue* out, const RValue* in, int hint);
int F_JS_ToString(RValue* out, const RValue* in);
int F_JS_ToInt32(RValue* out, const RValue* in);
int F_JS_ToUint32(RValue* out, const RValue* in);
int F_JS_ToObject(RValue* out, const RValue* in);
// Numbers are true when not zero and not NaN, strings when not empty,
// objects true, undefined and null false; other kinds report through ZVError.
bool JS_ToBoolean(const RValue* value);

// x < y: out is undefined (a NaN took part) or the number 1 or 0.
int JS_RelationalCompare(RValue* out, const RValue* x, const RValue* y, bool leftFirst);
// x == y: out's payload is 1 or 0.
int JS_LooseEquals(RValue* out, const RValue* x, const RValue* y);
bool JS_StrictEquals(const RValue* x, const RValue* y);

// Looks a property up through the object and its prototypes; result stays
// unset when none gives a value.
void JS_GetProperty(ZVObjectBase* object, RValue* result, const char* name);
// Properties by name: get through the prototypes (result unset when none),
// put, and whether a put is allowed.
void JS_GetNamedProperty(ZVObjectBase* object, RValue* result, const char* name);
void JS_PutNamedProperty(ZVObjectBase* object, const RValue* value, const char* name, int flags);
bool JS_CanPut(ZVObjectBase* object, const char* name);
// Element read of an "Array" object.
void JS_ArrayGetElement(ZVObjectBase* array, int32_t key, RValue* result);
// The property cell of a slot id on the object itself (no cell is made), or
// along its prototype chain.
RValue* JS_OwnPropertyCell(ZVObjectBase* object, int32_t slotId);
RValue* JS_PropertyCell(ZVObjectBase* object, int32_t slotId);
// The arguments object of a call.
int JS_MakeArgumentsObject(RValue* result, ZVObjectBase* function, int argCount, RValue* args, int flags);

bool JS_IsCallable(const RValue* value);
// Calls a callable value with object as self; result may be null. 1 without
// calling when the value is not callable.
int JS_Call(ZVObjectBase* self, RValue* result, RValue* function, int argc, RValue* args);
// Runs the getter (with object as this) or the setter of an accessor pair.
void JS_Accessor_Get(ZVObjectBase* object, RValue* result, RValue* accessor);
void JS_Accessor_Set(ZVObjectBase* object, const RValue* value, RValue* accessor);
// Frees a compiled regular expression or its study data.
void JS_RegExpFree(void* pattern);
// Collector roots the library holds (its prototypes and constructors), and
// their release at shutdown (the Object and Function prototypes and the
// cached slot id of "length" are forgotten).
void ScriptObjects_VisitCollectorRoots(GCRootVisitor visit, void* context);
void ScriptObjects_ForgetRoots();

// Exceptions: an error object of that class holding the message is thrown.
void JS_ThrowTypeError(const char* message);
void JS_ThrowReferenceError(const char* message);
// Finds the nearest try entry (returning from script calls on the way) and
// sets VM_PendingException for it; without one, clears the flag and reports
// "Unable to find a handler for exception %s\n%s\n".
void JS_Throw(const RValue* value);
// Try entries of the current call record.
void JS_TryPush(int32_t catchOffset, int32_t finallyOffset);
void JS_TryPop();

// --- Provided by assets
// The index of the asset of that name, -1 when there is none.
int Sprite_Find(const char* name);
int Background_Find(const char* name);
int Font_Find(const char* name);
int Shader_FindByName(const char* name);

// --- Provided by audio
// The index of the sound of that name, -1 when there is none: the legacy
// sound layer, and the audio engine (last match).
int Sound_Find(const char* name);
int Audio_FindSound(const char* name);

// --- Provided by input
// Clears all keyboard and mouse state.
void IO_Clear();

// --- Provided by platform
// Registers the platform constants through Code_Constant_AddReal; called
// last by Code_Constant_Init.
void Platform_RegisterConstants();
// Extension functions: the id of a function of that name (-1 when none), its
// argument count (-100 when there is none), and a call of function id with
// the arguments.
int Extension_FindFunction(const char* name);
int Extension_GetArgCount(int id);
void Extension_Call(int32_t id, int argCount, RValue* args, RValue* result);
// The modal error form: shows the text; the answer (1 aborts).
struct ErrorForm {
    static int ShowModal(const char* text, bool abortFlag);
};

// --- Provided by io
// The profiler's active flag and its zones (kind 0 a builtin, 1 a code
// object, by index); callers test the flag before opening a zone.
extern bool Profiler_Active;
void Profiler_Push(int32_t kind, int32_t id);
void Profiler_Pop();

// --- Provided by core
// A game that cannot go on: a game launched by another game ends (and the
// caller returns); any other runner exits with status 1.
void EndOrExit();
// Timelines: the index of the timeline of that name (-1 when none), and the
// name of a timeline index.
int TimeLine_Find(const char* name);
const char* TimeLine_Name(int32_t index);
// Remote debugger: whether one is connected; waits while it holds the game
// paused; tells it the game stopped (how: 1 a breakpoint instruction).
bool Debug_IsConnected();
void Debug_WaitWhilePaused();
// Serves the debugger while it holds the game's start-up (when armed).
void Debug_StartUpWait();
void Debug_NotifyStopped(int how);

// Services of buffers and data structures that the runner core and the other
// subsystems call.
#pragma once
#include <cstdint>

#include "runtime/service.h"
#include "script/script.h"

struct RValue;
class CDS_Map;
class CDS_List;
class CDS_Stack;
class CDS_Queue;
class CDS_Grid;
class CDS_Priority;
class IBuffer;
class ZVObjectBase;
struct json_object;

// Destroys every map, list, stack, queue, grid and priority queue (shutdown);
// the next structure of each kind gets index 0 again.
void DS_DestroyAll();
// Deletes every buffer, whatever holds it (game end); the table keeps its size.
void FreeAllBuffers();
// Live buffers ("ResourceCounts").
int Buffer_CountUsed();

// Registers every data-structure builtin, in family order.
void DS_RegisterBuiltins();
inline void DS_RegisterFunctions() { DS_RegisterBuiltins(); }
void Buffer_RegisterFunctions();
// Swaps the grid accessors for their release-mode (on) or checking forms.
void DS_SetReleaseMode(bool on);

// ---- CSV files
// Index of a new data-structure grid filled from the CSV file (save area first,
// then the game bundle), or -1.
int LoadCSV(const char* path);

// The grid-making half of LoadCSV: splits and parses length bytes of text in
// place (the text needs a writable byte after them, which becomes a terminator)
// and returns the new grid's index, or -1 for an empty text or a failed fill.
int LoadCSV_FromText(char* text, int64_t length);

// ---- secure map files: the machine key is the device identifier unless this
// setting replaces it (null goes back to the device identifier).
void SecureMap_SetMachineKey(const char* key);

// ---- "DsMutex": guards the map table and every map's contents. Recursive;
// take it after "HttpMutex" when both are held.
void DsMutex_Lock();
void DsMutex_Unlock();
// Holds "DsMutex" for a scope.
class DsMutexHold {
public:
    DsMutexHold() { DsMutex_Lock(); }
    ~DsMutexHold() { DsMutex_Unlock(); }
    DsMutexHold(const DsMutexHold&) = delete;
    DsMutexHold& operator=(const DsMutexHold&) = delete;
};

// ---- the tables
// The map in slot index, or null (an index outside the table or a free slot;
// no message). Read under "DsMutex".
CDS_Map* GetDsMap(int32_t index);
// The list in slot index; a bad index reports "Data structure with index does
// not exist." and gives null.
CDS_List* GetDsList(int32_t index);
// A table's slot array and its count of slots handed out (collector roots,
// debugger views).
CDS_Stack** DS_GetStackPool(int* count);
CDS_Queue** DS_GetQueuePool(int* count);
CDS_Priority** DS_GetPriorityPool(int* count);
CDS_Grid** DS_GetGridPool(int* count);
// Live structures of each kind ("ResourceCounts").
int32_t DS_CountStacks();
int32_t DS_CountQueues();
int32_t DS_CountLists();
int32_t DS_CountMaps();
int32_t DS_CountPriorities();
int32_t DS_CountGrids();
// Free slot indices: the caller fills the slot (the map one under "DsMutex").
int32_t DS_AllocMapSlot();
int32_t DS_AllocListSlot();
// A new empty stack, a new grid of that size (every cell the number 0).
int32_t DS_CreateStack();
int32_t DS_CreateGrid(int32_t width, int32_t height);

// ---- maps built by other subsystems and native extensions
// A new 256-bucket map of count (key text, real, value text or null) triples:
// the value is the text when given, else the real; a repeated key keeps its
// first value. The map is filled before it is published; returns its index.
int32_t CreateDsMap(int count, ...);
// Checked adds of a string key: false for a null key, a bad index or a free slot.
bool DsMapIndexAddReal(int32_t index, const char* key, double value);
bool DsMapIndexAddString(int32_t index, const char* key, const char* value);
// Unchecked adds for the owner of a live map (extensions, networking): each
// takes "DsMutex" and answers whether the key was new.
bool DsMapAddDouble(int32_t index, const char* key, double value);
bool DsMapAddString(int32_t index, const char* key, const char* value);
bool DsMapAddInt64(int32_t index, const char* key, int64_t value);
bool DsMapAddValue(int32_t index, const char* key, const RValue* value);
bool DsMapAddNumberKeyDouble(int32_t index, double key, double value);
bool DsMapAddNumberKeyString(int32_t index, const char* value, double key);
// A bad index is a fatal script error ("Data structure with index %d, does not exist").
bool DsMap_AddStrict(int32_t index, const RValue* key, const RValue* value);

// Visits every entry of the map in its own key order (first, then next);
// false for an index that names no map. Call under "DsMutex".
bool DsMap_Walk(int32_t index, void (*visit)(const RValue* key, const RValue* value, void* context), void* context);

// ---- calls that run the builtins' own steps (and their messages)
int32_t DsMap_Create();
void DsMap_Clear(int32_t index);
void DsMap_Destroy(int32_t index);
void DsMap_AddInt(int32_t index, const char* key, int32_t value);
void DsMap_AddReal(int32_t index, const char* key, double value);
void DsMap_AddInt64(int32_t index, const char* key, int64_t value);
void DsMap_AddString(int32_t index, const char* key, const char* value);
void DsMap_AddPointer(int32_t index, const char* key, void* value);
void DsMap_AddList(int32_t index, const char* key, int32_t list);
void DsMap_AddValue(int32_t index, const char* key, const RValue* value);
int32_t DsList_Create();
void DsList_Destroy(int32_t index);
void DsList_Clear(int32_t index);
void DsList_AddInt(int32_t index, int32_t value);
void DsList_AddReal(int32_t index, double value);
void DsList_AddInt64(int32_t index, int64_t value);
void DsList_AddString(int32_t index, const char* value);
void DsList_AddMap(int32_t list, int32_t map);
// The element's text when it is a string, else null.
const char* DsList_GetString(int32_t index, int32_t position);
double DsList_GetReal(int32_t index, int32_t position);
int32_t DsList_Size(int32_t index);
// values[0] names the stack; the rest are pushed in order.
void DsStack_PushValues(int count, RValue** values);
// The popped value, or a shared value reading the number 0 when the stack is
// empty; null for a bad index.
RValue* DsStack_Pop(int32_t index);
int32_t DsQueue_Create();
// count (real, text or null) pairs: the text when given, else the real.
void DsQueue_EnqueuePairs(int32_t queue, int count, ...);
// count (real, pointer or null) pairs: the pointer when given, else the real.
void DsQueue_EnqueuePtrPairs(int32_t queue, int count, ...);
void DsQueue_Dequeue(int32_t queue, RValue* out);
int32_t DsQueue_Size(int32_t queue);
void DsQueue_Clear(int32_t queue);

// ---- grid cells by plain integers; checked unless release mode is on
void DsGrid_Set(int32_t grid, int32_t x, int32_t y, const RValue* value);
RValue* DsGrid_Get(RValue* result, int32_t grid, int32_t x, int32_t y);

// ---- the debugger's element views and edits, by kind: 0 list, 1 map,
// 2 stack, 3 queue, 4 priority queue, 5 grid. Elements are in the
// debugger's order: a list's by position, a stack's from the top, a queue's
// from the head, a priority queue's in storage order, a map's in iteration
// order, a grid's column by column (cell (x, y) is element x * height + y).
// The element count (for a grid width x height, its sides in *width and
// *height), or -1 when index names no structure of that kind.
int32_t DS_DebugSize(int32_t kind, int32_t index, int32_t* width, int32_t* height);
// Hands the stored elements first .. first + count - 1 (those that exist) to
// visit, with the priority or the map key as extra (null for the others);
// the number visited. Maps are visited under "DsMutex".
typedef void (*DsDebugVisitor)(RValue* value, const RValue* extra, void* context);
int32_t DS_DebugVisit(int32_t kind, int32_t index, int32_t first, int32_t count, DsDebugVisitor visit,
                      void* context);

// What the buffer builtins read of a vertex buffer: its bytes (null once
// frozen), whole vertices written, format id (-1 unfinished) and stride (0
// when the format is gone).
struct VertexBufferBytes {
    const uint8_t* data;
    bool frozen;
    int32_t vertexCount;
    int32_t format;
    int32_t stride;
    uint32_t bytesWritten;
};

// --- The in-memory file handle of the file builtins and the readers of game
// files. A game file held whole in memory: read at open ("r", "a": the bundle first, then the save area) and, when
// opened for writing, written back whole at close through the save area.
struct LoadSaveFile {
    IBuffer* buffer;     // a grow buffer of alignment 1 holding the file
    bool text;           // the mode held 't'
    char* writeBackPath; // owned, null when only read
    bool writeBack;
};

// Null when the mode only reads and the file is in neither area.
LoadSaveFile* LoadSave_fopen(const char* path, const char* mode);
// Writes back when opened for writing, then frees the handle.
void LoadSave_fclose(LoadSaveFile* file);
int32_t LoadSave_ftell(LoadSaveFile* file);
// whence 0 from the start, 1 from the cursor, 2 from the end; the cursor.
int32_t LoadSave_fseek(LoadSaveFile* file, int32_t offset, int whence);
// The size of the file's data.
int32_t LoadSave_fsize(LoadSaveFile* file);
bool LoadSave_feof(LoadSaveFile* file);
// Block reads and writes at the cursor; the bytes moved.
int32_t LoadSave_fread(void* destination, int32_t size, int32_t count, LoadSaveFile* file);
int32_t LoadSave_fwrite(const void* source, int32_t size, int32_t count, LoadSaveFile* file);
// At the end, or the byte at the cursor is CR or LF.
bool LoadSave_feoln(LoadSaveFile* file);
// The byte at the cursor as a signed character, advancing; at the end the
// cursor still advances by one and the answer is -1.
int LoadSave_fgetc(LoadSaveFile* file);
// Skips white space, then reads a number (C locale); the characters it
// consumed, 0 (and the value 0) when no number stands there.
int32_t LoadSave_freadReal(LoadSaveFile* file, double* value);
// Writes the text at the cursor, each LF not preceded by CR as CR LF; the
// bytes written.
int32_t LoadSave_fputsText(LoadSaveFile* file, const char* text);

// What the buffers, data structures and asynchronous requests ask of the subsystems above them.
struct DataHost {
    // A vertex buffer's bytes as the buffer builtins read them; false for an
    // index that names no vertex buffer.
    Service<bool(int32_t index, VertexBufferBytes* out)> VertexBuffer_GetBytes{"DataHost.VertexBuffer_GetBytes"};
    // Whether a surface of that id exists.
    Service<bool(int32_t id)> Surface_Exists{"DataHost.Surface_Exists"};
    // IBuffer::GetSurface and IBuffer::SetSurface: a surface's pixels copied
    // into the buffer at offset (rowGap bytes between rows) and out of it into
    // the surface.
    Service<void(IBuffer* buffer, int32_t surface, int32_t offset, int32_t rowGap)> Buffer_GetSurface{
        "DataHost.Buffer_GetSurface"};
    Service<void(IBuffer* buffer, int32_t surface, int32_t offset)> Buffer_SetSurface{"DataHost.Buffer_SetSurface"};
    // The device identifier (the machine-id file's text), a new memory-manager
    // copy; secure map files are bound to it.
    Service<void(char** text)> OS_GetDeviceId{"DataHost.OS_GetDeviceId"};
    // A script object's JSON object; owned by the script object library.
    Service<json_object*(ZVObjectBase* object)> JSON_FromObject{"DataHost.JSON_FromObject"};
    // The asynchronous pass: it runs the queued script callbacks first, then
    // one pump of the HTTP transport, and performs Other event n (60 to 75
    // except 65 and 68) on every instance whose object defines it.
    Service<void()> Zuvo_Functions_ProcessCallbacks{"DataHost.Zuvo_Functions_ProcessCallbacks"};
    Service<void()> HTTP_Pump{"DataHost.HTTP_Pump"};
    Service<void(int32_t eventNumber)> Async_PerformEvent{"DataHost.Async_PerformEvent"};
};
extern DataHost Data_Host;

// Fills the entries of the lower subsystems' service tables that this
// subsystem serves (called once at start-up, by Core_InstallServices).
void Data_InstallServices();

// --- Served to the script runtime (ScriptHost, script/script.h)
// -1, 0 or 1: how a orders against b, the comparison every data structure
// makes. With report set, a text that does not convert raises the fatal
// conversion error before the answer (1).
int DS_CompareValues(const RValue* a, const RValue* b, bool report, double precision);
// Collector roots: every object an object or accessor value held by a map,
// list, stack, queue, grid or priority queue refers to, visited under
// "DsMutex".
void DS_VisitCollectorRoots(GCRootVisitor visit, void* context);

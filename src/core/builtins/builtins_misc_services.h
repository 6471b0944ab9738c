// What the miscellaneous builtins need from the collector, the remote
// debugger, buffers, the resource tables of other subsystems, and the
// handlers of other subsystems that the miscellaneous registrar registers.
// Those layers provide these; until they exist,
// builtins_misc_services_pending.cpp holds them as empty steps. Each owner
// replaces its entries in place and deletes them there.
#pragma once
#include <cstdint>

#include "script/script_object.h"

// --- Collector: the requested value of freeing on the worker thread
// (initially on); the next collection takes it over.
extern bool GC_WorkerThreadRequested;

// --- Remote debugger: formats a text (cut at 511 bytes) and queues it
// under a category (1 messages of the game, 2 game flow).
void Debug_LogEvent(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));

// --- Buffers: appends count bytes at the cursor of buffer id; -1 for an id
// that names no buffer.

// --- Used slots of the resource tables ("ResourceCounts"). The data
// structure counts are those of data/data.h.
int MPGrid_CountUsed();
int Path_CountUsed();
int Sprite_CountUsed();
int Font_CountUsed();
int Buffer_CountUsed();
int Room_CountUsed();
// The current room's active-instance count; 0 without a room.
int Room_ActiveInstanceCount();
int TimeLine_CountUsed();
int AudioEmitter_CountUsed();
int ParticleSystem_CountUsed();
int ParticleType_CountUsed();
extern int32_t Surface_Count;
extern int32_t ParticleEmitter_Count;

// --- Handlers of other subsystems registered with the miscellaneous group.
// Events.
void F_EventInherited(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_EventPerform(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_EventUser(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_EventPerformObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Calls into native libraries (not registered for a sandboxed game).
void F_ExternalDefine(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalFree(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalDefine0(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalDefine1(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalDefine2(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalDefine3(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalDefine4(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalDefine5(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalDefine6(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalDefine7(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalDefine8(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall0(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall1(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall2(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall3(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall4(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall5(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall6(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall7(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExternalCall8(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// The platform's window, process and clipboard builtins.
void F_WindowHandle(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_WindowDevice(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SetProgramPriority(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SetApplicationTitle(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ClipboardHasText(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ClipboardSetText(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ClipboardGetText(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// The debugger's call stack.
void F_DebugGetCallstack(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// The GIF recorder (registered for newer-format games only).
void F_GifAddSurface(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GifSave(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GifSaveBuffer(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GifOpen(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

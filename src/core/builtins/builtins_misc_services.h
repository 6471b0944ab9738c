// What the miscellaneous builtins need from the script runtime, the objects,
// the rooms and the data structures that their public headers do not offer
// yet. Until their owners build them, builtins_misc_services_pending.cpp
// holds the missing ones as empty steps; each owner takes its entries into
// its own public header and deletes them here.
#pragma once

#include "script/value.h"

class CInstance;

// --- Collector: the requested value of freeing on the worker thread
// (initially on); the next collection takes it over.
extern bool GC_WorkerThreadRequested;

// --- Used slots of the resource tables ("ResourceCounts").
int MPGrid_CountUsed();
int Buffer_CountUsed();
// The current room's active-instance count; 0 without a room.
int Room_ActiveInstanceCount();

// --- The event builtins, registered with the miscellaneous group.
void F_EventInherited(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_EventPerform(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_EventUser(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_EventPerformObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

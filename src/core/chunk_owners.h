// What the game data loader needs from the script runtime and the rooms that
// their public headers do not offer yet: the script object library, the
// collector's worker and the layer rooms' cameras. Until their owners build
// them, chunk_owners_pending.cpp holds empty steps; each owner takes its
// entries into its own public header and folder and deletes them here.
#pragma once

// Layer-era games, before a load: the camera manager and its default camera.
void CameraManager_Reset();
void Camera_CreateDefault();

// Collector on: the script object library, made when the header is read, and
// the collector's worker thread, started with the global object.
void ScriptObjects_Init();
void GC_StartThread();

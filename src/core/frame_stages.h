// The stages of the frame step that belong to the rooms, the objects and the
// script runtime but that their public headers do not offer yet. Until their
// owners build them, frame_stages_pending.cpp holds the missing ones as
// empty steps (weak, so that owners and tests may stand in); each owner
// takes its entries into its own public header and deletes them here.
#pragma once

// The collector's share of a frame step.
void GC_CollectStep();
// Layer-era rooms: their layers advance.
void Room_UpdateLayers();
// The collision events of the room's instances (when it has no physics world).
void Collision_PerformEvents();
// The room sweeps out the instances destroyed during the step.
void Room_RemoveDestroyedInstances();
// The room's screen: every view with its backgrounds, tiles and the draw
// events of its instances.
void Room_DrawScreen();
void Room_ScrollBackgrounds();
// Deferred pass: instances whose activation changed move between the room's
// active and inactive lists.
void Room_MoveReactivatedInstances();

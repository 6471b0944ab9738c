// The main loop's tick, the frame step and its deferred pass.
#pragma once
#include "runtime/runtime.h"
#include <cstdint>

// Starts the game and the loop.
void StartMainLoop();
// One tick: pacing, one frame step between scene begin and end, room
// requests. Returns the speed the next tick uses.
int MainLoop_Tick();
// One frame step.
void MainLoop_Step();
// The deferred pass after each event stage.
void ProcessDeferred();
// Empties the relink and depth lists (runner initialisation).
void ClearPendingLists();

// The stages whose order is the loop's contract: the event, motion,
// collision, drawing and scrolling stages of the step, the two instance moves
// of the deferred pass, and the tick's answers to a room request. Each starts
// as its owner's function; a test may put its own in to watch the order. They
// are called once per frame (or per stage), never per instance.
struct FrameStages {
    void (*Perform_Step_Events)(int stage);
    bool (*UpdateMotion)();  // true when physics moved the instances
    void (*Collision_PerformEvents)();
    void (*Room_DrawScreen)();
    void (*Room_ScrollBackgrounds)();
    void (*Room_MoveReactivatedInstances)();
    void (*Instance_RelinkPending)();
    void (*StartGame)();
    void (*SwitchRoom)(int room);
};
extern FrameStages MainLoop_Stages;

// The speed of the next tick (frames per second): the frame timer's in a
// layer-era game, else the current room's (repaired to 1 when 0 or less), 60
// without a room.
int MainLoop_Speed();
// Microseconds a tick waits: min(whole part of max(1000000 / speed -
// elapsed, 0), 1000000), in single precision; 0 for a speed of 0 or less.
int64_t MainLoop_WaitTime(int speed, int64_t elapsed);

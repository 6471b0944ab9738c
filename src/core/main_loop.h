// The main loop's tick and the deferred lists of the frame step.
#pragma once

// Starts the game and the loop.
void StartMainLoop();
// One tick: pacing, one frame step between scene begin and end, room requests.
int MainLoop_Tick();
// Empties the relink and depth lists (runner initialisation).
void ClearPendingLists();

// Services of buffers and data structures that the runner core calls.
#pragma once

// Destroys every map, list, stack, queue, grid and priority queue (shutdown).
void DS_DestroyAll();
// Destroys every buffer and empties the buffer table (shutdown).
void FreeAllBuffers();

void DS_RegisterFunctions();
void Buffer_RegisterFunctions();
// Swaps the grid accessors for their release-mode (on) or checking forms.
void DS_SetReleaseMode(bool on);

// Timelines.
#pragma once

// Frees every timeline and the timeline table (shutdown).
void TimeLine_FreeAll();

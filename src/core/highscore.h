// The table of the ten best scores (places 1 to 10, best first) and its file
// "hiscore.dat" in the save area. Main thread only.
#pragma once
#include <cstdint>

// Every place gets the empty-place name and score 0.
void HighScore_Clear();
// Reads the file when it is whole; a missing or damaged file leaves the
// table as it is.
void HighScore_Load();
// Writes the table when it changed since the last load or save.
void HighScore_Save();

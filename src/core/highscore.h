// The table of the ten best scores and its file "hiscore.dat".
#pragma once

void HighScore_Clear();
void HighScore_Load();
// Writes the table when it changed.
void HighScore_Save();

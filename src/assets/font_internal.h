// Inside the fonts: the one rasteriser library object of the process.
#pragma once

struct FT_LibraryRec_;

// Creates the library object when there is none ("Error while initialising
// FreeType %d\n" when that fails); true when one exists afterwards.
bool Font_StartRasteriser();
// The library object, started on first need; null when it cannot be made.
FT_LibraryRec_* Font_Rasteriser();
// Frees the library object (after every face is closed).
void Font_StopRasteriser();

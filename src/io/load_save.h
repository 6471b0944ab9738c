// The save area's own upkeep: where partial saves are written and how the
// ones an interrupted save left behind are cleared. The file services of the
// bundle and the save area are declared in foundation/file_utils.h.
#pragma once

// The save area's folder of partial saves: a whole-file write goes to a
// temporary file "save-XXXXXX" (mkstemp) there and is then renamed into place.
extern const char LoadSave_PartialFolder[];
// Removes the partial files that interrupted saves left in the partial-save
// folder of the save area (the text ends with "/"); files another process is
// still writing (locked) stay.
void LoadSave_ClearPartialSaves(const char* saveArea);


// The table of the ten best scores and its file "hiscore.dat". Not built
// yet: the table stays empty and nothing is read or written. The steps are
// weak so that a test may stand in.
#include "core/highscore.h"
#include "foundation/stand_in.h"

ZV_PENDING void HighScore_Clear() {}
ZV_PENDING void HighScore_Load() {}
ZV_PENDING void HighScore_Save() {}

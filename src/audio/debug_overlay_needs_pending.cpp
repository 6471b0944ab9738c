// The audio debug lines of the debug overlay. Until the audio debug
// overlays are built they draw nothing; their definitions replace these.
#include "draw/draw.h"
#include "foundation/stand_in.h"

ZV_PENDING void Audio_DrawDebug() {}
ZV_PENDING void Audio_DrawStreamDebug() {}

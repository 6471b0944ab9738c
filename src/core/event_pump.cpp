// The X event pump of the main and dialog windows, the buffer swap and the
// splash frames. Not built yet: there is no event to drain and nothing is
// shown. The steps are weak so that a test may stand in.
#include "core/process_entry.h"
#include "foundation/stand_in.h"

ZV_PENDING bool ProcessSplashMessages() { return true; }
ZV_PENDING void DrawSplash(int) {}
ZV_PENDING void ProcessXEvents() {}
ZV_PENDING void SwapMainWindowBuffers(bool) {}

// What the drawing below ask of this subsystem: the entries of their
// service table that this subsystem fills.
#include "core/core.h"
#include "core/remote_debugger.h"
#include "draw/draw.h"

void Core_ServeDraw() { Draw_Host.Debug_LogEventText.Fill(&Debug_LogEventText); }

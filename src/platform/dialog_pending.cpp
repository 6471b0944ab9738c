// The dialog window's text drawing and event handling. Until the dialogs
// are built the dialog window stays blank and its events are dropped.
#include "foundation/stand_in.h"
#include "gfx/window.h"
#include "platform/platform.h"

ZV_PENDING void DebugDialog_Init(_XDisplay*, unsigned long, int, int) {}
ZV_PENDING void DialogWindow::HandleEvent(const union _XEvent*) {}

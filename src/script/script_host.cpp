// The table of what the script runtime asks of the subsystems above it, and
// the members and flags that stand in front of it.
#include "script/script.h"

ScriptHost Script_Host;

bool Profiler_Active = false;

int ErrorForm::ShowModal(const char* text, bool abortFlag) { return Script_Host.ErrorForm_ShowModal(text, abortFlag); }
